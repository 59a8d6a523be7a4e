import { configure } from '@testing-library/react';

// Some waits cover real work (pdf-lib compressing, merging): a loaded machine can take longer than a second.
configure({ asyncUtilTimeout: 5000 });

import { memo } from 'react';

interface SidebarPageProps {
  pageNum: number;
  active: boolean;
  /** The page's thumbnail as a data URL; none while the list has no image for it. */
  image: string | undefined;
  onSelect: (pageNum: number) => void;
}

/** One entry of the thumbnail column. Kept apart so a change of page renders only the two entries it touches. */
function SidebarPage({ pageNum, active, image, onSelect }: SidebarPageProps) {
  return (
    <div
      className={active ? 'sidebar-page active' : 'sidebar-page'}
      data-page-number={pageNum}
      onClick={() => onSelect(pageNum)}
    >
      <div className="sidebar-page-thumb">
        {image ? (
          <img src={image} alt={`Page ${pageNum}`} loading="lazy" decoding="async" />
        ) : (
          <div className="sidebar-page-placeholder">{pageNum}</div>
        )}
      </div>
      <span className="sidebar-page-num">{pageNum}</span>
    </div>
  );
}

export default memo(SidebarPage);

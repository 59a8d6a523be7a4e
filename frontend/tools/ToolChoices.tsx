import type { ReactNode } from 'react';

export interface Choice<V> {
  value: V;
  content: ReactNode;
}

/**
 * A group of buttons of which one is chosen (a level, a mode, a format): the chosen one carries the
 * modifier `active`, and a press chooses. The classes are the dialog's own family.
 */
export function ToolChoices<V extends string | number>({
  className,
  buttonClass,
  choices,
  value,
  onChange,
}: {
  className: string;
  buttonClass: string;
  choices: Array<Choice<V>>;
  value: V;
  onChange: (value: V) => void;
}) {
  return (
    <div className={className}>
      {choices.map((c) => (
        <button
          key={c.value}
          type="button"
          className={`${buttonClass}${c.value === value ? ' active' : ''}`}
          onClick={() => onChange(c.value)}
        >
          {c.content}
        </button>
      ))}
    </div>
  );
}

/** The two lines of a mode button (the split dialog's family, which the export dialog shares). */
export function ModeLines({ title, desc }: { title: ReactNode; desc: ReactNode }) {
  return (
    <>
      <span className="split-mode-title">{title}</span>
      <span className="split-mode-desc">{desc}</span>
    </>
  );
}

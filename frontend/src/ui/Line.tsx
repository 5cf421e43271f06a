import type { ReactNode } from "react";

/**
 * A piece of text that is laid out as a box of its own, such as a flex item. WebKitGTK leaves
 * every plain `<span>` out of its accessibility tree and exposes text only through the object
 * that lays it out in lines, so the text of a span laid out as a block reached no screen reader
 * in the window. The paragraph role keeps the span, and changes nothing on screen.
 */
export function Line({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <span role="paragraph" className={className}>
      {children}
    </span>
  );
}

// The window benchmark's probe, run at document start in the page of both programs. It posts
// one JSON line per event to the "vakrProbe" handler, with `t` in milliseconds since the epoch:
//   start       the document began (timeOrigin is the navigation's start)
//   ready       DOMContentLoaded
//   paint       a paint timing entry (first-paint, first-contentful-paint)
//   card        the first card is in the document and the page has applied a snapshot: its box
//               in device pixels of the view and its background colour, for the watcher of the
//               screen to find it painted
//   frame       the end of the rendering update after `card` (the engine's view of its paint)
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.vakrProbe;
  const now = () => performance.timeOrigin + performance.now();
  const post = (event, extra) => handler.postMessage(JSON.stringify({ event, t: now(), ...extra }));
  post("start", { timeOrigin: performance.timeOrigin });
  document.addEventListener("DOMContentLoaded", () => post("ready"));
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries())
      post("paint", { name: entry.name, at: performance.timeOrigin + entry.startTime });
  }).observe({ type: "paint", buffered: true });

  // A collection shows font cards, or its empty card when it lists nothing. Only a snapshot
  // turns the connection indicator to online: before the first one the page says offline.
  const card = () => document.querySelector(".page .font-card, .page .empty");
  const hasSnapshot = () => (document.querySelector(".connection")?.textContent ?? "").includes("已連線");
  const observer = new MutationObserver(() => {
    const element = card();
    if (element === null || !hasSnapshot()) return;
    observer.disconnect();
    const box = element.getBoundingClientRect();
    const scale = window.devicePixelRatio;
    post("card", {
      x: Math.round(box.left * scale),
      y: Math.round(box.top * scale),
      width: Math.round(box.width * scale),
      height: Math.round(box.height * scale),
      background: getComputedStyle(element).backgroundColor,
    });
    requestAnimationFrame(() => setTimeout(() => post("frame"), 0));
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
})();

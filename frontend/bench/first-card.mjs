// Measures what the page costs a user: the size of the built script and style
// sheet before and after Brotli (quality 11, 22-bit window, as the shell stores
// them), and the time from navigation to the first painted card in Chromium.
// Usage: npm run build && node bench/first-card.mjs [runs]
import { readFile, readdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";
import { launch } from "../browser/chromium.mjs";
import { serveDist } from "../browser/server.mjs";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const runs = Math.min(Math.max(Number(process.argv[2] ?? 15), 1), 100);

async function sizes() {
  const rows = [];
  for (const name of (await readdir(join(dist, "assets"))).sort()) {
    const data = await readFile(join(dist, "assets", name));
    const packed = brotliCompressSync(data, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_LGWIN]: 22,
        [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
      },
    });
    rows.push({ file: `/assets/${name}`, bytes: data.length, brotli: packed.length });
  }
  return rows;
}

// The first paint that shows a card: the earliest largest-contentful-paint
// entry whose element sits inside a card (the specimen text, usually), next to
// the first contentful paint of anything.
const PROBE = `
  window.__paints = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      const inCard = e.element ? e.element.closest(".font-card") !== null : false;
      window.__paints.push({ type: e.entryType, name: e.name, time: e.startTime, inCard });
    }
  }).observe({ type: "largest-contentful-paint", buffered: true });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__paints.push({ type: e.entryType, name: e.name, time: e.startTime });
  }).observe({ type: "paint", buffered: true });
`;

const FIRST_CARD = () => {
  const card = window.__paints.find((p) => p.inCard);
  const fcp = window.__paints.find((p) => p.name === "first-contentful-paint");
  return card && fcp ? { card: card.time, fcp: fcp.time } : null;
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const server = await serveDist(dist);
const browser = await launch();
try {
  console.table(await sizes());
  const times = [];
  const contentful = [];
  const work = { ScriptDuration: [], LayoutDuration: [], RecalcStyleDuration: [], TaskDuration: [] };
  for (let i = 0; i < runs; i++) {
    const page = await browser.context.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    await page.addInitScript(PROBE);
    await page.goto(server.url, { waitUntil: "commit" });
    const handle = await page.waitForFunction(FIRST_CARD, null, { timeout: 15000 });
    const { card, fcp } = await handle.jsonValue();
    times.push(card);
    contentful.push(fcp);
    // Main-thread work up to the first card: steadier than wall time on a busy machine.
    const { metrics } = await cdp.send("Performance.getMetrics");
    for (const { name, value } of metrics) if (name in work) work[name].push(value * 1000);
    await page.close();
  }
  console.log(
    `navigation to first painted card over ${runs} loads: median ${median(times).toFixed(1)} ms, ` +
      `min ${Math.min(...times).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms; ` +
      `first contentful paint median ${median(contentful).toFixed(1)} ms`,
  );
  console.log(
    "main-thread work until then (median): " +
      Object.entries(work)
        .map(([name, values]) => `${name.replace("Duration", "")} ${median(values).toFixed(1)} ms`)
        .join(", "),
  );
} finally {
  await browser.close();
  await server.close();
}

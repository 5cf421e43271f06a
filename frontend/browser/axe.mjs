// axe-core run inside a page. The script is handed to the page through the
// driver, which the page's security policy does not govern.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const SOURCE = await readFile(require.resolve("axe-core/axe.min.js"), "utf8");

/** The violations on the page as [{ id, nodes, targets }]; `skip` names rules left out. */
export async function axeViolations(page, { skip = [] } = {}) {
  if ((await page.evaluate(() => typeof window.axe)) === "undefined") await page.evaluate(SOURCE);
  return page.evaluate(async (skipped) => {
    const rules = Object.fromEntries(skipped.map((id) => [id, { enabled: false }]));
    const result = await window.axe.run(document, { rules, resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id,
      nodes: v.nodes.length,
      targets: v.nodes.map((n) => `${n.target.join(" ")} ${n.any[0]?.message ?? ""}`.trim()),
    }));
  }, skip);
}

/** One line per violation, for an assertion message. */
export function describeViolations(violations) {
  return violations.map((v) => `${v.id} (${v.nodes}): ${v.targets.slice(0, 6).join(" | ")}`).join("\n");
}

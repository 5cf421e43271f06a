// A small static server for the built page that behaves like the desktop
// shell's asset scheme: the same path fallbacks, and the content security
// policy (with the script's digest source) on every HTML answer.
import { createHash } from "node:crypto";
import { readFile, readdir } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize, sep } from "node:path";

export const POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; " +
  "img-src 'self' data:; connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'; frame-src 'none'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
};

async function scriptDigestSources(root) {
  const sources = [];
  for (const name of await readdir(join(root, "assets"))) {
    if (!name.endsWith(".js")) continue;
    const digest = createHash("sha256").update(await readFile(join(root, "assets", name))).digest("base64");
    sources.push(`'sha256-${digest}'`);
  }
  return sources;
}

/** The policy as the shell sends it: the digest sources appended to script-src. */
export function policyWithSources(sources) {
  return POLICY.replace("script-src 'self'", ["script-src 'self'", ...sources].join(" "));
}

async function readInside(root, path) {
  const full = normalize(join(root, path));
  if (full !== root && !full.startsWith(root + sep)) return undefined;
  try {
    return await readFile(full);
  } catch {
    return undefined;
  }
}

/** Starts the server on 127.0.0.1 with a free port; resolves with { url, close }. */
export async function serveDist(root, { delayMs = 0 } = {}) {
  const policy = policyWithSources(await scriptDigestSources(root));
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname).replace(/^\/+/, "");
    const candidates = path === "" ? ["index.html"] : [path, `${path}.html`, `${path}/index.html`, "index.html"];
    for (const candidate of candidates) {
      const body = await readInside(root, candidate);
      if (body === undefined) continue;
      const type = TYPES[extname(candidate)] ?? "application/octet-stream";
      const headers = { "Content-Type": type, "Cache-Control": "no-store" };
      if (candidate.endsWith(".html")) headers["Content-Security-Policy"] = policy;
      if (delayMs > 0) await new Promise((resolve) => setTimeout(resolve, delayMs));
      response.writeHead(200, headers);
      response.end(body);
      return;
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    policy,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The committed demonstration files must agree with each other: a regenerated
// font with a stale manifest, or a font under the wrong name, fails here.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const demo = join(__dirname, "..", "..", "public", "demo");
const read = (name: string) => readFileSync(join(demo, name));

interface NameRecord {
  platformId: number;
  languageId: number;
  nameId: number;
  text: string;
}

/** Reads the table directory and the Windows naming records of one sfnt font. */
function readFont(data: Buffer) {
  const tables = new Map<string, { offset: number; length: number }>();
  const count = data.readUInt16BE(4);
  for (let i = 0; i < count; i++) {
    const at = 12 + i * 16;
    tables.set(data.toString("latin1", at, at + 4), { offset: data.readUInt32BE(at + 8), length: data.readUInt32BE(at + 12) });
  }
  const name = tables.get("name")!;
  const recordCount = data.readUInt16BE(name.offset + 2);
  const strings = name.offset + data.readUInt16BE(name.offset + 4);
  const names: NameRecord[] = [];
  for (let i = 0; i < recordCount; i++) {
    const at = name.offset + 6 + i * 12;
    const platformId = data.readUInt16BE(at);
    if (platformId !== 3) continue;
    const length = data.readUInt16BE(at + 8);
    const start = strings + data.readUInt16BE(at + 10);
    const text = Buffer.from(data.subarray(start, start + length)).swap16().toString("utf16le");
    names.push({ platformId, languageId: data.readUInt16BE(at + 4), nameId: data.readUInt16BE(at + 6), text });
  }
  return { version: data.readUInt32BE(0), tables, names };
}

const TABLES = [
  "GPOS", "GSUB", "OS/2", "STAT", "cmap", "gasp", "glyf", "head", "hhea",
  "hmtx", "loca", "maxp", "name", "post", "prep", "vhea", "vmtx",
];

describe("demonstration files", () => {
  const manifestBytes = read("manifest.json");
  const manifest = JSON.parse(manifestBytes.toString("utf8")) as { id: string; family: string; sha256: string; bytes: number }[];

  it("the manifest is two-space indented with CR LF line ends, keys in order", () => {
    const text = manifestBytes.toString("utf8");
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
    expect(text).toBe(JSON.stringify(manifest, null, 2).replace(/\n/g, "\r\n") + "\r\n");
    expect(manifest.map((m) => Object.keys(m))).toEqual([
      ["id", "family", "sha256", "bytes"],
      ["id", "family", "sha256", "bytes"],
    ]);
    expect(manifest.map((m) => [m.id, m.family])).toEqual([
      ["demo-sans", "VAKR Demo Sans"],
      ["demo-serif", "VAKR Demo Serif"],
    ]);
  });

  it.each([
    ["demo-sans", "VAKR Demo Sans", "VAKRDemoSans-Regular"],
    ["demo-serif", "VAKR Demo Serif", "VAKRDemoSerif-Regular"],
  ])("%s.ttf matches the manifest and is named %s in TrueType outlines", (id, family, postscript) => {
    const data = read(`${id}.ttf`);
    const listed = manifest.find((m) => m.id === id)!;
    expect(listed.bytes).toBe(data.length);
    expect(listed.sha256).toBe(createHash("sha256").update(data).digest("hex"));

    const font = readFont(data);
    expect(font.version).toBe(0x00010000);
    // TrueType outlines, no CFF, and the style table beside the naming records.
    expect([...font.tables.keys()].sort()).toEqual(TABLES);
    const os2 = font.tables.get("OS/2")!;
    expect(data.readUInt16BE(os2.offset + 4)).toBe(400);
    const us = (nameId: number) =>
      font.names.filter((n) => n.nameId === nameId && n.languageId === 0x409).map((n) => n.text);
    expect(us(1)).toEqual([family]);
    expect(us(16)).toEqual([family]);
    expect(us(2)).toEqual(["Regular"]);
    expect(us(6)).toEqual([postscript]);
    expect(us(5)).toEqual(["Version 0.101"]);
    expect(us(3)[0]).toMatch(/demo subset 0\.1\.1$/);
    // The upstream rights, trademark and licence records travel with the subset.
    expect(us(0)[0]).toMatch(/Adobe/);
    expect(us(7)[0]).toMatch(/trademark/);
    expect(us(13)[0]).toMatch(/SIL Open Font License/);
    // No record may still carry the upstream family name.
    expect(font.names.some((n) => /Noto (Sans|Serif) CJK/.test(n.text))).toBe(false);
  });

  it.each(["OFL-sans.txt", "OFL-serif.txt"])("%s is the upstream rights notice followed by the OFL 1.1", (name) => {
    const text = read(name).toString("utf8");
    expect(text.split("\n")[0]).toMatch(/^© \d{4}-\d{4} Adobe/);
    expect(text).toContain("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007");
    expect(text).toContain("PERMISSION & CONDITIONS");
    expect(text.trimEnd().endsWith("OTHER DEALINGS IN THE FONT SOFTWARE.")).toBe(true);
  });
});

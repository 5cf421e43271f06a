#!/usr/bin/python3
"""Builds the two demonstration fonts of the preview from Debian's Noto CJK.

Each font is a small subset (the characters the demonstration cards, names and
the heading stamp need), converted from CFF to TrueType outlines and renamed so
that it cannot be mistaken for the upstream font. Beside the fonts it writes
their licence files (upstream rights notice + SIL OFL 1.1) and a manifest with
their digests and sizes.

Usage: make_demo_fonts.py [OUTPUT_DIR]   (default: frontend/public/demo)
Needs: fonts-noto-cjk, python3-fonttools.
"""

import hashlib
import io
import json
import pathlib
import sys

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont, newTable
from fontTools.otlLib.builder import buildStatTable
from fontTools.ttLib.tables import ttProgram

NOTO_DIR = pathlib.Path("/usr/share/fonts/opentype/noto")
DEBIAN_COPYRIGHT = pathlib.Path("/usr/share/doc/fonts-noto-cjk/copyright")

# Index of "Noto Sans/Serif CJK HK" in the collections: the page is zh-HK.
HK_INDEX = 4

VERSION = "0.101"
VERSION_TAIL = "demo subset 0.1.1"

EXTRA_CHARS = (
    "—…、。「」『』・一七三上下不世中之九二五付作你來個停光八六再創動十印可員啟四回圓城天"
    "好始字宋寫山島嶼川己已市師常年度性想感授效文方日明是會月有期格案桌業權款歡此每活流海"
    "測港溫為無理生用由界留的示租管範終線繁能腦自花街見計記設試話說讓載迎透過道都開間限離"
    "雨零電靈面風香體黑點！（），：；？"
)
CHARS = "".join(chr(c) for c in range(0x20, 0x7F)) + EXTRA_CHARS

FONTS = [
    # id, source collection, family, licence file
    ("demo-sans", "NotoSansCJK-Regular.ttc", "VAKR Demo Sans", "OFL-sans.txt"),
    ("demo-serif", "NotoSerifCJK-Regular.ttc", "VAKR Demo Serif", "OFL-serif.txt"),
]

KEPT_TABLES = {
    "GPOS", "GSUB", "OS/2", "STAT", "cmap", "gasp", "glyf", "head", "hhea",
    "hmtx", "loca", "maxp", "name", "post", "prep", "vhea", "vmtx",
}

# Upstream records that travel with the subset: rights, trademark,
# manufacturer, designer, vendor/designer URLs, licence and its URL.
KEPT_NAME_IDS = {0, 7, 8, 9, 11, 12, 13, 14}


def subset_font(font):
    options = subset.Options()
    # Vertical forms and composition only: the HK face is already chosen, so
    # the other locales' variants (locl) would only double the glyph count.
    options.layout_features = ["ccmp", "liga", "kern", "vert", "vrt2"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False
    options.hinting = False
    options.desubroutinize = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in CHARS])
    subsetter.subset(font)


def cff_to_glyf(font):
    """Replaces the CFF outlines by quadratic TrueType ones."""
    glyph_order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in glyph_order:
        pen = TTGlyphPen(glyph_set)
        # 1 unit of tolerance on a 1000-unit em keeps the curves visually exact.
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyphs[name] = pen.glyph()

    glyf = newTable("glyf")
    glyf.glyphOrder = glyph_order
    glyf.glyphs = glyphs
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]

    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in (
        "maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
        "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
        "maxComponentElements",
    ):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    maxp.maxComponentDepth = 0
    maxp.maxPoints = maxp.maxContours = 0
    maxp.maxCompositePoints = maxp.maxCompositeContours = 0

    font["head"].glyphDataFormat = 0
    post = font["post"]
    post.formatType = 3.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = None

    gasp = newTable("gasp")
    gasp.gaspRange = {0xFFFF: 0x000F}
    font["gasp"] = gasp
    prep = newTable("prep")
    prep.program = ttProgram.Program()
    prep.program.fromAssembly(["PUSHW[]", "511", "SCANCTRL[]", "PUSHB[]", "4", "SCANTYPE[]"])
    font["prep"] = prep
    font.sfntVersion = "\x00\x01\x00\x00"


def rename(font, family):
    name = font["name"]
    kept = [r for r in name.names if r.nameID in KEPT_NAME_IDS]
    name.names = kept
    postscript = family.replace(" ", "") + "-Regular"
    records = {
        1: family,
        2: "Regular",
        3: f"{VERSION};VAKR;{postscript};{VERSION_TAIL}",
        4: f"{family} Regular",
        5: f"Version {VERSION}",
        6: postscript,
        16: family,
        17: "Regular",
    }
    for name_id, text in records.items():
        name.setName(text, name_id, 3, 1, 0x409)
    name.names.sort(key=lambda r: (r.platformID, r.platEncID, r.langID, r.nameID))
    font["head"].fontRevision = float(VERSION)
    font["OS/2"].usWeightClass = 400


def add_style_attributes(font):
    """A STAT table that places the one style on the weight axis.

    The upstream static fonts carry none; a font without one is described
    less exactly to the systems that group styles into families.
    """
    buildStatTable(
        font,
        [
            {
                "tag": "wght",
                "name": "Weight",
                "ordering": 0,
                # Flag 2: the name "Regular" may be left out of composed names.
                "values": [{"value": 400, "name": "Regular", "flags": 0x2}],
            }
        ],
        elidedFallbackName=2,
        macNames=False,
    )


def drop_other_tables(font):
    for tag in list(font.keys()):
        if tag != "GlyphOrder" and tag not in KEPT_TABLES:
            del font[tag]


def ofl_text():
    """The SIL OFL 1.1 as Debian's copyright file carries it, unindented."""
    lines = DEBIAN_COPYRIGHT.read_text(encoding="utf-8").splitlines()
    start = next(i for i, l in enumerate(lines) if l.strip().startswith("SIL OPEN FONT LICENSE Version 1.1"))
    start -= 1  # the rule above the title
    out = []
    for line in lines[start:]:
        if line.startswith("License:") or (line and not line.startswith(" ")):
            break
        body = line[1:] if line.startswith(" ") else line
        out.append("" if body == "." else body)
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def build(out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    licence = ofl_text()
    manifest = []
    for font_id, source, family, licence_name in FONTS:
        font = TTCollection(str(NOTO_DIR / source)).fonts[HK_INDEX]
        rights = font["name"].getDebugName(0)
        subset_font(font)
        cff_to_glyf(font)
        rename(font, family)
        add_style_attributes(font)
        drop_other_tables(font)
        # Keep the upstream timestamps so that a rerun gives the same bytes.
        font.recalcTimestamp = False
        buffer = io.BytesIO()
        font.save(buffer)
        data = buffer.getvalue()

        check = TTFont(io.BytesIO(data))
        cmap = check.getBestCmap()
        missing = [c for c in CHARS if ord(c) not in cmap]
        if missing:
            raise SystemExit(f"{family}: characters missing: {''.join(missing)}")

        (out_dir / f"{font_id}.ttf").write_bytes(data)
        (out_dir / licence_name).write_text(f"{rights}\n\n{licence}", encoding="utf-8", newline="\n")
        manifest.append(
            {
                "id": font_id,
                "family": family,
                "sha256": hashlib.sha256(data).hexdigest(),
                "bytes": len(data),
            }
        )
        print(f"{font_id}: {len(data)} bytes, {len(check.getGlyphOrder())} glyphs, {len(cmap)} characters")

    text = json.dumps(manifest, indent=2, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
    (out_dir / "manifest.json").write_bytes(text.encode("utf-8"))


if __name__ == "__main__":
    root = pathlib.Path(__file__).resolve().parents[2]
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "frontend" / "public" / "demo"
    build(target)

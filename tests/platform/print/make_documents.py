#!/usr/bin/env python3
"""Makes the office documents of the automation and print tests in one folder: LibreOffice
converts small flat-XML sources into each format (one private profile per conversion, all
at once, each with a time-out), and the damaged, locked, old-format and non-document files
are written here."""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

TEXT = "Tessary automation text \uD55C\uAE00"
SHEET = "Tessary sheet cell"

FODT = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P1" style:family="paragraph">
<style:text-properties fo:font-size="28pt"/></style:style></office:automatic-styles>
<office:body><office:text><text:p text:style-name="P1">{TEXT}</text:p></office:text></office:body>
</office:document>
"""

FODS = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:style style:name="ce1" style:family="table-cell">
<style:text-properties fo:font-size="28pt"/></style:style></office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row>
<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>{SHEET}</text:p></table:table-cell>
</table:table-row></table:table></office:spreadsheet></office:body></office:document>
"""

FODP = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation><draw:page draw:name="p1">
<draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="4cm"><draw:text-box>
<text:p>Tessary slide</text:p></draw:text-box></draw:frame>
</draw:page></office:presentation></office:body></office:document>
"""

NS = '''xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"'''


def png_with_alpha(w=200, h=120):
    """A red disc that fades into full transparency towards its edge."""
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            d = ((x - w / 2) ** 2 + (y - h / 2) ** 2) ** 0.5
            row += bytes((200, 40, 40, max(0, 255 - int(d * 2.5))))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


# Pages that use transparency: a picture with an alpha channel in a flat ODT, a shape with a
# translucent shadow, and slides whose master (the theme) has a gradient background and a
# band that fades out, with a translucent veil under the title.
ALPHA_FODT = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:p>Alpha picture text before Tessary \uD55C\uAE00</text:p>
<text:p><draw:frame draw:name="pic" text:anchor-type="as-char" svg:width="6cm" svg:height="3.6cm"><draw:image>
<office:binary-data>{base64.b64encode(png_with_alpha()).decode()}</office:binary-data></draw:image></draw:frame></text:p>
<text:p>Text after the picture, set in the default face.</text:p>
</office:text></office:body></office:document>
"""

SHADOW_FODT = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="shadowed" style:family="graphic">
<style:graphic-properties draw:fill="solid" draw:fill-color="#3060c0" draw:stroke="none" draw:shadow="visible"
 draw:shadow-offset-x="0.25cm" draw:shadow-offset-y="0.25cm" draw:shadow-color="#000000" draw:shadow-opacity="50%"/>
</style:style></office:automatic-styles>
<office:body><office:text>
<text:p>A shape with a soft shadow follows.<draw:custom-shape draw:style-name="shadowed" text:anchor-type="as-char"
 svg:width="6cm" svg:height="2cm"><text:p>Inside the shape</text:p><draw:enhanced-geometry draw:type="rectangle"/>
</draw:custom-shape></text:p>
<text:p>Text after the shadowed shape.</text:p>
</office:text></office:body></office:document>
"""

# Eight pages of a word-processor document and of a workbook, every one with a picture with an
# alpha channel (and, in the text, a shape with a translucent shadow): more pages that use
# transparency than one run of page pictures takes.
def _many_pages():
    picture = base64.b64encode(png_with_alpha()).decode()
    paragraphs, rows = [], []
    for i in range(1, 9):
        paragraphs.append(
            f"""<text:p{' text:style-name="Break"' if i > 1 else ''}>Page {i} of a long Tessary document \uD55C\uAE00"""
            f"""<draw:custom-shape draw:style-name="shadowed" text:anchor-type="as-char" svg:width="6cm" svg:height="2cm">"""
            f"""<text:p>Shape {i}</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape></text:p>
<text:p><draw:frame draw:name="pic{i}" text:anchor-type="as-char" svg:width="6cm" svg:height="3.6cm"><draw:image>
<office:binary-data>{picture}</office:binary-data></draw:image></draw:frame></text:p>
<text:p>Words after the pictures of page {i}.</text:p>""")
        rows.append(
            f"""<table:table-row table:style-name="{'ro2' if i > 1 else 'ro1'}"><table:table-cell office:value-type="string">"""
            f"""<text:p>Sheet page {i} Tessary</text:p><draw:frame table:end-cell-address="Sheet1.C{i}" svg:x="0.5cm" """
            f"""svg:y="0.8cm" svg:width="6cm" svg:height="3.6cm"><draw:image><office:binary-data>{picture}"""
            f"""</office:binary-data></draw:image></draw:frame></table:table-cell></table:table-row>""")
    text = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="shadowed" style:family="graphic">
<style:graphic-properties draw:fill="solid" draw:fill-color="#3060c0" draw:stroke="none" draw:shadow="visible"
 draw:shadow-offset-x="0.25cm" draw:shadow-offset-y="0.25cm" draw:shadow-color="#000000" draw:shadow-opacity="50%"/>
</style:style>
<style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
</office:automatic-styles>
<office:body><office:text>
{"".join(paragraphs)}
</office:text></office:body></office:document>
"""
    sheet = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="6cm"/></style:style>
<style:style style:name="ro2" style:family="table-row"><style:table-row-properties style:row-height="6cm" fo:break-before="page"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Sheet1">
{"".join(rows)}
</table:table></office:spreadsheet></office:body></office:document>
"""
    return text, sheet


PAGES_FODT, PAGES_FODS = _many_pages()

THEME_FODP = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:styles>
 <draw:gradient draw:name="Sky" draw:style="linear" draw:start-color="#1e3c78" draw:end-color="#8cb4e6" draw:angle="0" draw:border="0%"/>
 <draw:opacity draw:name="Fade" draw:style="linear" draw:start="100%" draw:end="20%" draw:angle="900"/>
</office:styles>
<office:automatic-styles>
 <style:style style:name="bg" style:family="drawing-page"><style:drawing-page-properties draw:fill="gradient"
  draw:fill-gradient-name="Sky" presentation:background-visible="true"/></style:style>
 <style:style style:name="veil" style:family="graphic"><style:graphic-properties draw:fill="solid"
  draw:fill-color="#ffffff" draw:opacity="45%" draw:stroke="none"/></style:style>
 <style:style style:name="band" style:family="graphic"><style:graphic-properties draw:fill="solid"
  draw:fill-color="#f0a020" draw:opacity-name="Fade" draw:stroke="none"/></style:style>
 <style:style style:name="shadowed" style:family="graphic"><style:graphic-properties draw:fill="solid"
  draw:fill-color="#30a050" draw:stroke="none" draw:shadow="visible" draw:shadow-offset-x="0.3cm"
  draw:shadow-offset-y="0.3cm" draw:shadow-color="#000000" draw:shadow-opacity="40%"/></style:style>
 <style:style style:name="big" style:family="paragraph"><style:text-properties fo:font-size="32pt" fo:color="#102040"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Theme" draw:style-name="bg">
 <draw:custom-shape draw:style-name="band" svg:x="0cm" svg:y="14cm" svg:width="28cm" svg:height="1.75cm">
 <draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
</style:master-page></office:master-styles>
<office:body><office:presentation>
<draw:page draw:name="p1" draw:master-page-name="Theme">
 <draw:custom-shape draw:style-name="veil" svg:x="1cm" svg:y="1cm" svg:width="26cm" svg:height="6cm">
 <draw:enhanced-geometry draw:type="round-rectangle"/></draw:custom-shape>
 <draw:frame svg:x="2cm" svg:y="2cm" svg:width="24cm" svg:height="3cm"><draw:text-box>
 <text:p text:style-name="big">Tessary themed slide \uD55C\uAE00</text:p></draw:text-box></draw:frame>
 <draw:custom-shape draw:style-name="shadowed" svg:x="3cm" svg:y="9cm" svg:width="8cm" svg:height="3cm">
 <text:p>Shadowed box text</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
</draw:page>
<draw:page draw:name="p2" draw:master-page-name="Theme">
 <draw:frame svg:x="2cm" svg:y="3cm" svg:width="24cm" svg:height="3cm"><draw:text-box>
 <text:p text:style-name="big">Second slide words</text:p></draw:text-box></draw:frame>
</draw:page>
</office:presentation></office:body></office:document>
"""


# A slide that hides words under an opaque box (as a redaction does), beside a picture with an
# alpha channel, with a caption of translucent text and a line in a font of PostScript outlines
# (which LibreOffice embeds as a Type 1 font).
COVER_FODP = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles>
 <style:style style:name="box" style:family="graphic"><style:graphic-properties draw:fill="solid"
  draw:fill-color="#000000" draw:stroke="none"/></style:style>
 <style:style style:name="plain" style:family="graphic"><style:graphic-properties draw:fill="none" draw:stroke="none"/></style:style>
 <style:style style:name="big" style:family="paragraph"><style:text-properties fo:font-size="28pt" fo:color="#102040"/></style:style>
 <style:style style:name="ghost" style:family="text"><style:text-properties fo:font-size="28pt" fo:color="#c01010"
  loext:opacity="40%"/></style:style>
 <style:style style:name="mono" style:family="paragraph"><style:text-properties fo:font-size="20pt"
  fo:font-family="'Nimbus Mono PS'"/></style:style>
</office:automatic-styles>
<office:body><office:presentation><draw:page draw:name="p1">
 <draw:frame draw:style-name="plain" svg:x="2cm" svg:y="2cm" svg:width="24cm" svg:height="2cm"><draw:text-box>
 <text:p text:style-name="big">Visible heading words</text:p></draw:text-box></draw:frame>
 <draw:frame draw:style-name="plain" svg:x="2cm" svg:y="5cm" svg:width="24cm" svg:height="2cm"><draw:text-box>
 <text:p text:style-name="big">Redacted secret phrase</text:p></draw:text-box></draw:frame>
 <draw:custom-shape draw:style-name="box" svg:x="1.8cm" svg:y="4.8cm" svg:width="16cm" svg:height="2.4cm">
 <draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
 <draw:frame svg:x="16cm" svg:y="8cm" svg:width="8cm" svg:height="4.8cm"><draw:image>
 <office:binary-data>{base64.b64encode(png_with_alpha()).decode()}</office:binary-data></draw:image></draw:frame>
 <draw:frame draw:style-name="plain" svg:x="2cm" svg:y="9cm" svg:width="20cm" svg:height="2cm"><draw:text-box>
 <text:p><text:span text:style-name="ghost">Translucent caption</text:span></text:p></draw:text-box></draw:frame>
 <draw:frame draw:style-name="plain" svg:x="2cm" svg:y="13cm" svg:width="20cm" svg:height="2cm"><draw:text-box>
 <text:p text:style-name="mono">Mono spaced words</text:p></draw:text-box></draw:frame>
</draw:page></office:presentation></office:body></office:document>
"""


def compound(streams):
    """An OLE2 compound file (512-byte sectors) whose root holds the given streams (at most
    three), each stored in normal sectors (one shorter than 4096 bytes padded to that size,
    which is the size it then has; a longer one keeps its own)."""
    end, free = 0xFFFFFFFE, 0xFFFFFFFF
    fat, data = [0xFFFFFFFD, end], b""
    directory = bytearray(512)

    def entry(i, name, kind, start, size, right, child):
        raw = name.encode("utf-16-le")
        struct.pack_into("<64sHBBIII", directory, i * 128, raw, len(raw) + 2, kind, 1, free, right, child)
        struct.pack_into("<II", directory, i * 128 + 116, start, size)
    for i, (name, content) in enumerate(streams):
        size = max(4096, len(content))
        content = content.ljust((size + 511) // 512 * 512, b"\0")
        first, n = len(fat), len(content) // 512
        fat += [first + k + 1 for k in range(n - 1)] + [end]
        data += content
        entry(i + 1, name, 2, first, size, i + 2 if i + 1 < len(streams) else free, free)
    entry(0, "Root Entry", 5, end, 0, free, 1 if streams else free)
    header = bytearray(512)
    header[:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIII", header, 44, 1, 1, 0, 4096, end, 0, end, 0)
    struct.pack_into("<109I", header, 76, *([0] + [free] * 108))
    fat_sector = struct.pack("<128I", *(fat + [free] * (128 - len(fat))))
    return bytes(header) + fat_sector + bytes(directory) + data


def biff(version, text):
    """A one-sheet Excel 2, 3 or 4 workbook (a BIFF stream, no compound file)."""
    def rec(kind, data):
        return struct.pack("<HH", kind, len(data)) + data
    text = text.encode()
    if version == 2:
        return (rec(0x0009, struct.pack("<HH", 2, 0x10)) + rec(0x0000, struct.pack("<HHHH", 0, 2, 0, 1)) +
                rec(0x0004, struct.pack("<HH", 0, 0) + b"\0\0\0" + bytes([len(text)]) + text) +
                rec(0x0003, struct.pack("<HH", 1, 0) + b"\0\0\0" + struct.pack("<d", 42.5)) + rec(0x000A, b""))
    return (rec(0x0009 | version - 2 << 9, struct.pack("<HHH", 0, 0x10, 0)) +
            rec(0x0200, struct.pack("<HHHHH", 0, 2, 0, 1, 0)) +
            rec(0x0204, struct.pack("<HHHH", 0, 0, 0, len(text)) + text) +
            rec(0x0203, struct.pack("<HHH", 1, 0, 0) + struct.pack("<d", 42.5)) + rec(0x000A, b""))


def word_for_windows(ident, fib, text):
    """A Word for Windows 1 or 2 document: its FIB and the text, nothing more."""
    text = text.encode() + b"\r"
    head = bytearray(0x180)
    struct.pack_into("<HHHHH", head, 0, ident, fib, 0x6027, 0x0409, 0)
    struct.pack_into("<III", head, 0x18, 0x180, 0x180 + len(text), 0x180 + len(text))
    struct.pack_into("<I", head, 0x34, len(text))
    return bytes(head) + text + bytes(128)


def write_document(text):
    """A Write document: header, text, one character and one paragraph page."""
    text = text.encode() + b"\r\n"
    fc_mac = 128 + len(text)
    pn_char = (fc_mac + 127) // 128
    pn_para, pn_rest = pn_char + 1, pn_char + 2
    head = struct.pack("<HHH", 0xBE31, 0, 0xAB00) + bytes(8) + struct.pack("<I", fc_mac)
    head += struct.pack("<HHHHHH", pn_para, pn_rest, pn_rest, pn_rest, pn_rest, pn_rest)
    head = (head.ljust(0x60, b"\0") + struct.pack("<H", pn_rest)).ljust(128, b"\0")
    page = (struct.pack("<I", 128) + struct.pack("<IH", fc_mac, 0xFFFF)).ljust(127, b"\0") + b"\x01"
    return head + text.ljust(128 * (pn_char - 1), b"\0") + page + page


def wordperfect(text):
    """A WordPerfect 5 document: the prefix and the text."""
    return b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 10, 0, 1]) + bytes(4) + text.encode() + b"\x0a"


# Old formats LibreOffice reads under the converter's extensions, with the text each shows.
OLD_FORMATS = {
    "excel2.xls": biff(2, "Tessary Excel 2 cell"),
    "excel3.xls": biff(3, "Tessary Excel 3 cell"),
    "excel4.xls": biff(4, "Tessary Excel 4 cell"),
    "word1.doc": word_for_windows(0xA59B, 0x21, "Tessary Word 1 text"),
    "word2.doc": word_for_windows(0xA5DB, 0x2D, "Tessary Word 2 text"),
    "write.doc": write_document("Tessary Write text"),
    "wordperfect.doc": wordperfect("Tessary WordPerfect text"),
}

# (source, target format) pairs; the PDFs of the sources are the tests' reference pictures.
CONVERSIONS = [("text.fodt", f) for f in ("doc", "docx", "rtf", "odt", "pdf")] + \
              [("sheet.fods", f) for f in ("xls", "xlsx", "pdf")] + [("slides.fodp", "ppt"), ("slides.fodp", "pdf")] + \
              [("theme.fodp", "pptx"), ("theme.fodp", "ppt"), ("shadow.fodt", "docx")] + \
              [("pages.fodt", "doc"), ("pages.fods", "xls"), ("cover.fodp", "pptx")]


def main(out):
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tessary-docs-")
    try:
        sources = (("text.fodt", FODT), ("sheet.fods", FODS), ("slides.fodp", FODP), ("theme.fodp", THEME_FODP),
                   ("shadow.fodt", SHADOW_FODT), ("alpha.fodt", ALPHA_FODT), ("pages.fodt", PAGES_FODT),
                   ("pages.fods", PAGES_FODS), ("cover.fodp", COVER_FODP))
        for name, text in sources:
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        procs = []
        for i, (src, fmt) in enumerate(CONVERSIONS):
            profile = "file://" + os.path.join(work, f"profile{i}")
            outdir = os.path.join(work, f"out{i}")
            # timeout(1) ends the whole process group of a conversion that hangs.
            procs.append(subprocess.Popen(
                ["timeout", "-k", "5", "120", "soffice", "-env:UserInstallation=" + profile,
                 "--headless", "--norestore", "--convert-to", fmt, "--outdir", outdir,
                 os.path.join(work, src)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for p in procs:
            p.wait()
        for i, (src, fmt) in enumerate(CONVERSIONS):
            made = os.path.join(work, f"out{i}", os.path.splitext(src)[0] + "." + fmt)
            if not os.path.exists(made):
                print(f"LibreOffice did not make {os.path.basename(made)}", file=sys.stderr)
                return 1
            shutil.copy(made, out)
        # A package cut short, a package whose content is encrypted (LibreOffice asks for a
        # password, which no one can give here), and text that is no document at all.
        with open(os.path.join(out, "text.docx"), "rb") as f:
            data = f.read()
        with open(os.path.join(out, "damaged.docx"), "wb") as f:
            f.write(data[: len(data) // 3])
        manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml" manifest:size="4000">
  <manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="AAAAAAAAAAAAAAAAAAAAAAAAAAA=">
   <manifest:algorithm manifest:algorithm-name="Blowfish CFB" manifest:initialisation-vector="AAAAAAAAAAA="/>
   <manifest:key-derivation manifest:key-derivation-name="PBKDF2" manifest:iteration-count="1024" manifest:salt="AAAAAAAAAAAAAAAAAAAAAA=="/>
  </manifest:encryption-data>
 </manifest:file-entry>
</manifest:manifest>
"""
        with zipfile.ZipFile(os.path.join(out, "locked.odt"), "w") as z:
            z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
            z.writestr("META-INF/manifest.xml", manifest)
            z.writestr("content.xml", os.urandom(4000))
        with open(os.path.join(out, "plain.doc"), "w") as f:
            f.write("just some words, not a document\n")
        shutil.copy(os.path.join(work, "alpha.fodt"), out)
        for name, data in OLD_FORMATS.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
        # Password-protected documents of the compound-file formats: a Word document with its
        # encryption flag, a workbook that LibreOffice encrypted with a password of its own
        # (../office/encrypted/make_encrypted.py), and an Office Open XML document in its
        # encrypted package.
        fib = bytearray(64)
        struct.pack_into("<HHHHHH", fib, 0, 0xA5EC, 0xC1, 0x6027, 0x0409, 0, 0x0100)
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "office", "encrypted",
                                 "password-secret.xls"), os.path.join(out, "locked.xls"))
        locked = {"locked.doc": [("WordDocument", bytes(fib)), ("1Table", b"")],
                  "locked.docx": [("EncryptionInfo", struct.pack("<HHI", 4, 4, 0x40)), ("EncryptedPackage", os.urandom(512))]}
        for name, streams in locked.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(compound(streams))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

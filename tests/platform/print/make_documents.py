#!/usr/bin/env python3
"""Makes the office documents of the automation and print tests in one folder: LibreOffice
converts small flat-XML sources into each format (one private profile per conversion, all
at once, each with a time-out), and the damaged, locked and non-document files are written
here."""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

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

# (source, target format) pairs; the PDFs of the sources are the tests' reference pictures.
CONVERSIONS = [("text.fodt", f) for f in ("doc", "docx", "rtf", "odt", "pdf")] + \
              [("sheet.fods", f) for f in ("xls", "xlsx", "pdf")] + [("slides.fodp", "ppt"), ("slides.fodp", "pdf")]


def main(out):
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tessary-docs-")
    try:
        for name, text in (("text.fodt", FODT), ("sheet.fods", FODS), ("slides.fodp", FODP)):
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
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

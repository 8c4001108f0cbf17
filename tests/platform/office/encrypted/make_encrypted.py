#!/usr/bin/env python3
"""Makes the encrypted Office Open XML documents beside this script, as Excel and Word write a
document protected by a password: the package encrypted with the ECMA-376 standard encryption
(AES-128, the key derived from the password with SHA-1 in 50000 rounds), in a compound file
with the streams EncryptionInfo and EncryptedPackage.

    default-password.docx, default-password.xlsx   the password "VelvetSweatshop", which
                                                   Excel and LibreOffice try before they ask
    password-secret.docx                           the password "secret"
    password-secret.xls                            the password "secret", a workbook that
                                                   LibreOffice itself encrypted (RC4)

The packages inside are LibreOffice's own .docx and .xlsx of a line of text. Needs soffice,
python3-cryptography and python3-uno; run it again to make the files anew:

    python3 tests/platform/office/encrypted/make_encrypted.py
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "print"))
from make_documents import compound  # noqa: E402

TEXT = "Tessary default password 기본 암호"

FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>%s</text:p></office:text></office:body></office:document>
""" % TEXT

FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row>
<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>
</table:table-row></table:table></office:spreadsheet></office:body></office:document>
""" % TEXT


def key_of(password, salt):
    """The 128-bit key of a password (MS-OFFCRYPTO 2.3.4.7)."""
    h = hashlib.sha1(salt + password.encode("utf-16-le")).digest()
    for i in range(50000):
        h = hashlib.sha1(struct.pack("<I", i) + h).digest()
    h = hashlib.sha1(h + struct.pack("<I", 0)).digest()
    x1 = hashlib.sha1(bytes(0x36 ^ b for b in h.ljust(64, b"\0"))).digest()
    x2 = hashlib.sha1(bytes(0x5C ^ b for b in h.ljust(64, b"\0"))).digest()
    return (x1 + x2)[:16]


def aes(key, data):
    e = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return e.update(data) + e.finalize()


def encrypt(package, password):
    # Fixed salt and verifier, so that the files come out the same each time.
    salt, verifier = bytes(range(16)), bytes(range(16, 32))
    key = key_of(password, salt)
    csp = "Microsoft Enhanced RSA and AES Cryptographic Provider".encode("utf-16-le") + b"\0\0"
    header = struct.pack("<IIIIIIII", 0x24, 0, 0x660E, 0x8004, 128, 0x18, 0, 0) + csp
    verifier_hash = hashlib.sha1(verifier).digest().ljust(32, b"\0")
    info = (struct.pack("<HHI", 3, 2, 0x24) + struct.pack("<I", len(header)) + header +
            struct.pack("<I", 16) + salt + aes(key, verifier) + struct.pack("<I", 20) + aes(key, verifier_hash))
    padded = package + b"\0" * (-len(package) % 16)
    return compound([("EncryptionInfo", info), ("EncryptedPackage", struct.pack("<Q", len(package)) + aes(key, padded))])


def store_with_password(source, target, filter_name, password, work):
    """LibreOffice, driven through its UNO bridge, saves source as target with a password."""
    import time
    import uno
    from com.sun.star.beans import PropertyValue

    def prop(name, value):
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p
    port = 20000 + os.getpid() % 20000
    office = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + work + "/uno-profile", "--headless",
                               "--invisible", "--norestore", "--accept=socket,host=127.0.0.1,port=%d;urp;" % port],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        for _ in range(150):
            try:
                ctx = resolver.resolve("uno:socket,host=127.0.0.1,port=%d;urp;StarOffice.ComponentContext" % port)
                break
            except Exception:
                time.sleep(0.2)
        time.sleep(1)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, (prop("Hidden", True),))
        doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", filter_name), prop("Password", password)))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
        office.wait(timeout=30)
    finally:
        if office.poll() is None:
            office.kill()
            office.wait()


def main():
    work = tempfile.mkdtemp(prefix="tessary-encrypted-")
    packages = {}
    for name, source, fmt in (("text", FODT, "docx"), ("sheet", FODS, "xlsx")):
        src = os.path.join(work, name + (".fodt" if fmt == "docx" else ".fods"))
        with open(src, "w", encoding="utf-8") as f:
            f.write(source)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + work + "/profile", "--headless",
                        "--convert-to", fmt, "--outdir", work, src], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, name + "." + fmt), "rb") as f:
            packages[fmt] = f.read()
    for out, fmt, password in (("default-password.docx", "docx", "VelvetSweatshop"),
                               ("default-password.xlsx", "xlsx", "VelvetSweatshop"),
                               ("password-secret.docx", "docx", "secret")):
        with open(os.path.join(HERE, out), "wb") as f:
            f.write(encrypt(packages[fmt], password))
    store_with_password(os.path.join(work, "sheet.fods"), os.path.join(HERE, "password-secret.xls"), "MS Excel 97",
                        "secret", work)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()

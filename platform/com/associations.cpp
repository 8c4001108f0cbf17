#include "com/associations.h"

#include "com/office.h"
#include "office/render.h"
#include "process/cmdline.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/winerror.h"

namespace tessary::office {

const char *const associated_extensions[12] = {".doc",  ".rtf",  ".xls",  ".ppt",
                                                ".hwd",  ".hwp",  ".docx", ".xlsx",
                                                ".pptx", ".odt",  ".ods",  ".odp"};

namespace {

// Sets a string value (stored with its NUL, as Windows programs write them) of a key made
// when missing.
DWORD set_string(HKEY root, const std::string &key, const char *name, const std::string &value) {
    HKEY h;
    LONG err = RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (err != ERROR_SUCCESS) return (DWORD)err;
    err = RegSetValueExA(h, name, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(h);
    return (DWORD)err;
}

// Deletes a key and its subkeys; a missing key is not an error.
void delete_tree(HKEY root, const std::string &key, const std::vector<std::string> &subkeys) {
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it)
        RegDeleteKeyA(root, (key + "\\" + *it).c_str());
    RegDeleteKeyA(root, key.c_str());
}

} // namespace

DWORD write_default_associations(const std::string &bindir) {
    std::string dir;
    DWORD err = native_path(bindir.c_str(), dir);
    if (err != ERROR_SUCCESS) return err;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string print = quote_argument(dir + "/officeprint");
    const std::string klass = "Tessary.Document";
    DWORD first = ERROR_SUCCESS;
    auto keep = [&](DWORD e) {
        if (first == ERROR_SUCCESS) first = e;
    };
    keep(set_string(HKEY_CLASSES_ROOT, klass, nullptr, "Document (printed through LibreOffice)"));
    keep(set_string(HKEY_CLASSES_ROOT, klass + "\\shell\\print\\command", nullptr,
                    print + " \"%1\""));
    keep(set_string(HKEY_CLASSES_ROOT, klass + "\\shell\\printto\\command", nullptr,
                    print + " \"%1\" \"%2\" \"%3\" \"%4\""));
    for (const char *ext : associated_extensions)
        keep(set_string(HKEY_CLASSES_ROOT, ext, nullptr, klass));
    keep(set_string(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", "HwpvwPath",
                    windows_path(dir + "/HwpView")));

    const std::string soffice = find_soffice();
    const struct {
        const char *progid;
        const CLSID &clsid;
    } classes[] = {{"Word.Application", CLSID_WordApplication},
                   {"Excel.Application", CLSID_ExcelApplication}};
    for (const auto &c : classes) {
        std::string clsid_key = "CLSID\\" + guid_text(c.clsid);
        if (soffice.empty()) {
            delete_tree(HKEY_CLASSES_ROOT, c.progid, {"CLSID"});
            delete_tree(HKEY_CLASSES_ROOT, clsid_key, {"LocalServer32", "ProgID"});
            continue;
        }
        keep(set_string(HKEY_CLASSES_ROOT, std::string(c.progid) + "\\CLSID", nullptr,
                        guid_text(c.clsid)));
        keep(set_string(HKEY_CLASSES_ROOT, clsid_key + "\\ProgID", nullptr, c.progid));
        keep(set_string(HKEY_CLASSES_ROOT, clsid_key + "\\LocalServer32", nullptr, soffice));
    }
    return first;
}

} // namespace tessary::office

#include "afx/filedialog.h"

#include "afx/backend.h"
#include "win/path.h"

#include <cctype>
#include <filesystem>
#include <system_error>

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags, LPCSTR lpszFilter,
                         CWnd *pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_dwFlags(dwFlags), m_strDefExt(lpszDefExt), m_strFileName(lpszFileName) {
    m_pParentWnd = pParentWnd;
    // "Text|*.a;*.b|Text|*.c||": pairs of a text and its patterns.
    std::string f = lpszFilter ? lpszFilter : "";
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t bar; (bar = f.find('|', from)) != std::string::npos; from = bar + 1) parts.push_back(f.substr(from, bar - from));
    if (from < f.size()) parts.push_back(f.substr(from));
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;
        Filter filter;
        filter.text = parts[i];
        std::string p = parts[i + 1];
        size_t start = 0;
        for (size_t semi; (semi = p.find(';', start)) != std::string::npos; start = semi + 1) filter.patterns.push_back(p.substr(start, semi - start));
        filter.patterns.push_back(p.substr(start));
        m_filters.push_back(filter);
    }
}

namespace {

// The extension rule of the common dialog: a name without an extension gets the default one,
// when the default is a plain extension (letters and digits, at most a few characters).
std::string with_default_extension(const std::string &path, const std::string &ext) {
    if (ext.empty() || ext.size() > 8) return path;
    for (char c : ext)
        if (!isalnum(static_cast<unsigned char>(c))) return path;
    std::string name = path.substr(tessary::name_start(path));
    if (name.find('.') != std::string::npos) return path;
    return path + "." + ext;
}

// A relative Linux name made absolute against the current folder; any other name as it is.
std::string absolute_choice(const std::string &chosen) {
    if (chosen.empty() || chosen[0] == '/' || !tessary::is_linux_path(chosen)) return chosen;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return chosen;
    return tessary::join_path(here.string(), chosen);
}

} // namespace

INT_PTR CFileDialog::DoModal() {
    afx::FileRequest request;
    request.open = m_bOpenFileDialog != FALSE;
    request.flags = m_dwFlags;
    std::string initial = m_strFileName.str();
    if (!initial.empty() && initial.find(':') != std::string::npos) {
        std::string native;
        if (tessary::native_path(initial.c_str(), native) == 0) initial = native;
    }
    request.initial = initial;
    for (auto &f : m_filters) request.filters.push_back({f.text, f.patterns});
    std::string chosen;
    if (!afx::backend().file_dialog(request, chosen)) return IDCANCEL;
    // The common dialog answers with a full path: a relative name counts from the current folder.
    std::string path = absolute_choice(chosen);
    if (!path.empty() && path[0] == '/') path = tessary::windows_path(path);
    m_strFileName = with_default_extension(path, m_strDefExt.str()).c_str();
    return IDOK;
}

CString CFileDialog::GetPathName() const { return m_strFileName; }

CString CFileDialog::GetFileName() const {
    return m_strFileName.Mid((int)tessary::name_start(m_strFileName.str()));
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot >= 0 ? name.Mid(dot + 1) : CString();
}

CString CFileDialog::GetFolderPath() const {
    size_t start = tessary::name_start(m_strFileName.str());
    return start > 0 ? m_strFileName.Left((int)start - 1) : CString();
}

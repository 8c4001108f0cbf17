#include "brantildlg.h"

#include "aboutdlg.h"
#include "configdlg.h"
#include "conversionlog.h"
#include "gsarguments.h"
#include "mailmessage.h"
#include "papersizedlg.h"
#include "permission.h"
#include "progressmath.h"
#include "qualitydlg.h"
#include "securitystep.h"
#include "stdinguard.h"
#include "watermarkstep.h"

#include "afx/app.h"
#include "afx/backend.h"
#include "afx/filedialog.h"
#include "afx/gdi.h"
#include "afx/resource.h"
#include "ghostscript/gsession.h"
#include "ghostscript/gsoutput.h"
#include "shell/shellapi.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/winerror.h"
#include "document/document.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kConverterKey[] = "SOFTWARE\\Corvane\\Tessary";
const DWORD kChunk = 65535;
// How long one tick goes on feeding chunks: the timer's interval. The next tick is due an
// interval after this one was taken, so a tick that stops sooner leaves Ghostscript idle for
// the rest of it; the window's messages are handled between ticks (and by the session's poll
// while Ghostscript works on one chunk for longer).
constexpr auto kTickBudget = std::chrono::milliseconds(10);

// The one Ghostscript instance of the process.
tessary::GsSession g_gs;

// A value of the converter key, up to its first NUL; false when it cannot be read or is longer
// than 65535 bytes.
bool read_folder(HKEY key, const char *name, CString &folder) {
    folder.Empty();
    if (!key) return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size > 65535)
        return false;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)data.data(), &size) != ERROR_SUCCESS)
        return false;
    data.resize(strnlen(data.c_str(), size));
    folder = data;
    return true;
}

void invalid_installation() { AfxMessageBox("Invalid Installation.", MB_OK); }

bool testfile(const std::string &native) {
    struct stat st;
    return !native.empty() && stat(native.c_str(), &st) == 0;
}

// A time limit as the user reads it.
CString duration_text(unsigned ms) {
    bool korean = afx::UserLanguage() == LANG_KOREAN;
    char buf[64];
    if (ms >= 60000 && ms % 60000 == 0)
        snprintf(buf, sizeof buf, korean ? "%u분" : "%u minutes", ms / 60000);
    else
        snprintf(buf, sizeof buf, korean ? "%.1f초" : "%.1f seconds", ms / 1000.0);
    return CString(buf);
}

bool same_file(const CString &a, const CString &b) {
    std::string na, nb;
    if (tessary::native_path(a, na) != 0 || tessary::native_path(b, nb) != 0) return false;
    if (na == nb) return true;
    struct stat sa, sb;
    return stat(na.c_str(), &sa) == 0 && stat(nb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

BEGIN_MESSAGE_MAP(CBrantilDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_CLOSE, &CBrantilDlg::OnCloseButton)
    ON_BN_CLICKED(IDC_STOP, &CBrantilDlg::OnStopButton)
    ON_BN_CLICKED(IDC_CLOSE_AFTER, &CBrantilDlg::OnCloseAfterProcess)
    ON_COMMAND(ID_CONVERT, &CBrantilDlg::OnConvert)
    ON_COMMAND(IDM_ABOUTBOX, &CBrantilDlg::OnAbout)
    ON_COMMAND(ID_CONFIGURATION, &CBrantilDlg::OnConfiguration)
    ON_COMMAND(ID_QUALITY_SETTINGS, &CBrantilDlg::OnQualitySettings)
    ON_COMMAND(ID_PAPER_SETTINGS, &CBrantilDlg::OnPaperSettings)
END_MESSAGE_MAP()

CBrantilDlg::CBrantilDlg(CWnd *pParent) : CDialog(IDD, pParent) {
    RavlinResources();
    if (CWinApp *app = AfxGetApp()) m_hIcon = app->LoadIcon(IDR_MAINFRAME);
}

CBrantilDlg::~CBrantilDlg() {
    if (m_running) StopConversion();
    CloseInput();
}

void CBrantilDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_CLOSE, m_closeButton);
    DDX_Text(pDX, IDC_PROCESSED, m_processed);
    DDX_Text(pDX, IDC_FILENAME, m_outputPath);
    DDX_Text(pDX, IDC_LOG, g_conversionLog);
    DDX_Check(pDX, IDC_CLOSE_AFTER, m_closeAfterProcess);
}

BOOL CBrantilDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CString about;
    about.LoadString(IDS_ABOUTBOX);
    if (!about.IsEmpty()) {
        CMenu *sys = GetSystemMenu(FALSE);
        if (sys) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    if (CWinApp *app = AfxGetApp())
        m_closeAfterProcess = (int)app->GetProfileInt("Settings", "CloseAfterProcess", 1);
    ReadConverterKey();
    UpdateData(FALSE);
    if (OpenCommandLineInput()) {
        m_inputSize = m_input.Size();
        StartConversion();
    }
    return TRUE;
}

void CBrantilDlg::ReadConverterKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        invalid_installation();
        key = nullptr;
    }
    if (!read_folder(key, "GSLibPath", m_gsLibFolder)) invalid_installation();
    if (!read_folder(key, "GSFontPath", m_gsFontFolder)) invalid_installation();
    if (key) RegCloseKey(key);
}

bool CBrantilDlg::OutputIsSource(const CString &source) const {
    return !source.IsEmpty() && !m_outputPath.IsEmpty() && same_file(source, m_outputPath);
}

bool CBrantilDlg::OpenCommandLineInput() {
    if (m_sourcePath.IsEmpty() && m_outputPath.IsEmpty()) return false; // wait for Convert
    if (!MachineWritable()) {
        EndRefusedStart();
        return false;
    }
    if (!m_sourcePath.IsEmpty()) {
        // "/source in.ps" before any plain argument makes in.ps the output path as well.
        if (OutputIsSource(m_sourcePath)) {
            Fail(IDS_OUTPUT_IS_SOURCE, m_sourcePath.GetString());
            EndRefusedStart();
            return false;
        }
        m_inputIsStdin = false;
        if (m_input.OpenFile(m_sourcePath.str()) != ERROR_SUCCESS) {
            Fail(IDS_INPUT_UNREADABLE, m_sourcePath.GetString());
            EndRefusedStart();
            return false;
        }
        return true;
    }
    m_inputIsStdin = true;
    if (StandardInputWasClosed() || !m_input.OpenStandardInput()) {
        Fail(IDS_STDIN_UNREADABLE);
        EndRefusedStart();
        return false;
    }
    return true;
}

bool CBrantilDlg::MachineWritable() {
    // Opening a file records its share mode under the machine root, and Ghostscript's private
    // folder and the record of the work folders go in its temporary folder: a root that cannot
    // be written would fail the run later under another name.
    std::string root, folder;
    if (tessary::machine_root(root) != ERROR_SUCCESS) {
        Fail(IDS_MACHINE_NOT_WRITABLE, root.c_str(), strerror(ENOENT));
        return false;
    }
    for (const char *sub : {"/locks", "/drive_c/Windows/Temp"}) {
        folder = root + sub;
        if (access(folder.c_str(), W_OK) != 0) {
            int e = errno;
            Fail(IDS_MACHINE_NOT_WRITABLE, folder.c_str(), strerror(e));
            return false;
        }
    }
    return true;
}

int CBrantilDlg::StartConversion() {
    m_bytesRead = 0;
    m_batch = 1;
    g_conversionLog.Empty();
    if (m_running || g_gs.active()) {
        ResetProgress();
        return 0;
    }

    // A job that the security step would refuse is refused before anything is written.
    int32_t permissions = 0;
    if (m_securityOn && !PermissionValue(m_permission, &permissions)) {
        ResetProgress();
        CloseInput();
        Fail(IDS_BAD_PERMISSION, m_permission.GetString());
        EndRefusedStart();
        return -2;
    }
    // The PDF is made in a work file beside the output, whose name Ghostscript takes exactly.
    std::string detail;
    if (UINT problem = m_work.Prepare(m_outputPath.str(), detail)) {
        ResetProgress();
        CloseInput();
        Fail(problem, detail.c_str());
        EndRefusedStart();
        return -2;
    }

    tessary::GsCallbacks callbacks;
    callbacks.in = GsStdIn;
    callbacks.out = GsStdOut;
    callbacks.err = GsStdErr;
    callbacks.poll = GsPoll;
    // The timer starts before Ghostscript's start-up, which takes longer than its interval:
    // the first tick is due as soon as the interpreter is ready. A tick that comes before the
    // conversion runs does nothing.
    SetTimer(0, 10, nullptr);
    // The interpreter's process starts while the progress bar is drawn; init waits for it.
    if (g_gs.create(callbacks, false) < 0) {
        KillTimer(0);
        ResetProgress();
        CloseInput();
        m_work.Discard();
        Fail(IDS_GS_START_FAILED, -1, "");
        EndRefusedStart();
        return -1;
    }
    ResetProgress();
    // No one can stop a run without a window: it has a time limit.
    g_gs.set_time_limit(afx::headless() ? tessary::gs_time_limit_ms() : 0);
    GsJob job{m_gsLibFolder.str(), m_gsFontFolder.str(), m_work.Path(),
              m_quality,           m_paperChoice,        m_paperWidth,
              m_paperHeight};
    int code = g_gs.init(GsArgumentList(job));
    if (code < 0) {
        // Nothing was converted: the instance is ended at once instead of being kept until
        // Stop, and whatever the device may have begun is removed with the work file.
        g_gs.finish();
        KillTimer(0);
        CloseInput();
        m_work.Discard();
        Fail(IDS_GS_START_FAILED, code, LogTail(8).GetString());
        EndRefusedStart();
        return code;
    }
    g_gs.begin();
    // Makes = print its operand, a line end, and flush at once. Ghostscript's own error
    // reports call = on names and other objects too: those are converted to text first, or a
    // rejected job would make every report fail again and never end.
    static const char kPrintDef[] =
        "\n/= { dup type /stringtype ne { 1024 string cvs } if print (\n) print flush } bind def\n";
    g_gs.feed(kPrintDef, sizeof kPrintDef - 1);
    m_running = true;
    return 0;
}

void CBrantilDlg::OnTimer(UINT_PTR nIDEvent) {
    // While Ghostscript works on a chunk, its wait handles the window's messages, timer ticks
    // included: a tick then has nothing to do.
    if (m_inTick) return;
    m_inTick = true;
    g_pollServesWindow = true;
    if (m_running) {
        // The time limit ends a run whatever the input does, also one that waits for input.
        if (int code = g_gs.check_time_limit()) {
            CloseInput();
            EndConversion(false, code);
        } else {
            FeedForOneTick();
        }
    }
    m_inTick = false;
    g_pollServesWindow = false;
    if (!::IsWindow(m_hWnd)) return;
    if (!g_logShown) {
        UpdateData(FALSE);
        g_logShown = 1;
    }
    CDialog::OnTimer(nIDEvent);
}

void CBrantilDlg::FeedForOneTick() {
    using Clock = std::chrono::steady_clock;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto until = Clock::now() + kTickBudget;
    bool fed = false;
    for (;;) {
        // Up to m_batch chunks, as far as the input has them: only the first read waits, for
        // the rest of the tick's budget at most (or until the time limit). They are read
        // straight into the area that Ghostscript's process takes its input from, while it
        // works on the batch before. A batch fills that area at most: a job that Ghostscript
        // reads fast (comments, image data it passes on) would otherwise wait for a round trip
        // to its process for every chunk.
        char *area = g_gs.feed_buffer();
        if (!area) return;
        const int most = (int)(g_gs.feed_buffer_size() / kChunk);
        const size_t chunks = (size_t)std::min(m_batch, most);
        size_t have = 0;
        int last = 0;
        for (size_t i = 0; i < chunks; ++i) {
            long long wait = 0;
            if (i == 0) {
                auto now = Clock::now();
                wait = now < until ? duration_cast<milliseconds>(until - now).count() : 0;
                long long left = g_gs.time_left_ms();
                if (left >= 0 && left < wait) wait = left;
            }
            last = m_input.Read(area + have, kChunk, (int)wait);
            if (last <= 0) break;
            have += (size_t)last;
        }
        if (have > 0) {
            // Wraps past 2 GiB, as a DWORD sum.
            m_bytesRead = (int32_t)((uint32_t)m_bytesRead + (uint32_t)have);
            if (!fed) {
                // Shown, and Close disabled, before the first chunk goes in: the window is
                // served while Ghostscript works on it.
                ShowProgress();
                m_closeButton.EnableWindow(FALSE);
                fed = true;
            }
            auto began = Clock::now();
            g_gs.feed_ahead(have);
            if (!m_running) return; // stopped while Ghostscript worked
            if (!g_gs.active()) {
                EndConversion(false, g_gs.status()); // ended inside the wait: the time limit
                return;
            }
            if (g_gs.status() < 0) {
                // Ghostscript has failed (a PostScript error): nothing more is passed to it, so
                // the rest of the input is not read either.
                EndFeeding(true, false);
                return;
            }
            // More chunks a batch while Ghostscript takes them faster than they are read, fewer
            // when the wait for one would outlast the tick.
            auto took = Clock::now() - began;
            if (took < kTickBudget / 4 && m_batch < most)
                m_batch *= 2;
            else if (took > kTickBudget && m_batch > 1)
                m_batch /= 2;
        }
        if (last == PsInput::kEnd || last == PsInput::kFailed) {
            EndFeeding(fed, last == PsInput::kFailed);
            return;
        }
        if (last == PsInput::kNothingYet && have == 0) {
            // The input has nothing now: the next tick looks again, or the time limit ends it.
            if (int code = g_gs.check_time_limit()) {
                CloseInput();
                EndConversion(false, code);
                return;
            }
            break;
        }
        if (Clock::now() >= until) break;
    }
    if (fed) ShowProgress();
}

void CBrantilDlg::EndFeeding(bool fed, bool readFailed) {
    if (fed) ShowProgress();
    CloseInput();
    int status = g_gs.finish();
    if (m_running) EndConversion(readFailed, status); // unless stopped meanwhile
}

void CBrantilDlg::ResetProgress() {
    m_progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 300));
    m_progress.SendMessage(PBM_SETPOS, 0);
}

void CBrantilDlg::ShowProgress() {
    m_processed = ProcessedText(m_bytesRead);
    UpdateData(FALSE);
    m_progress.SendMessage(PBM_SETPOS, (WPARAM)ProgressPosition(m_bytesRead, m_inputSize));
}

void CBrantilDlg::EndConversion(bool readFailed, int gsStatus) {
    m_running = false;
    if (readFailed) {
        m_work.Discard();
        if (m_inputIsStdin)
            Fail(IDS_STDIN_UNREADABLE);
        else
            Fail(IDS_INPUT_UNREADABLE, m_sourcePath.GetString());
    } else if (gsStatus < 0) {
        // A PostScript error, an output that could not be written, the time limit: the
        // earlier output stays as it was.
        FailOnGhostscript(gsStatus);
        m_work.Discard();
    } else if (!tessary::gs_output_complete(m_work.Path())) {
        // Ghostscript reports success when the disk filled under its output.
        if (tessary::folder_full(m_work.Folder()))
            Fail(IDS_DISK_FULL, m_work.FolderShown().c_str());
        else
            Fail(IDS_GS_INCOMPLETE);
        m_work.Discard();
    } else {
        if (m_watermarkOn) WatermarkStep();
        // With security asked for, an unencrypted PDF never reaches the output.
        bool secured = true;
        if (m_securityOn) {
            secured = SecurityStep();
            m_securityOn = 0;
        }
        std::string why;
        bool made = false;
        if (!secured) {
            m_work.Discard();
        } else if (!(made = m_work.Commit(why))) {
            Fail(IDS_OUTPUT_NOT_REPLACED, m_outputPath.GetString(), why.c_str());
        }
        if (made && m_emailOn) EmailStep();
        if (made && m_showOn) ShowStep();
    }
    m_closeButton.EnableWindow(TRUE);
    if (m_closeAfterProcess) SendMessage(WM_CLOSE);
    if (!::IsWindow(m_hWnd)) return;
    UpdateData(FALSE);
    KillTimer(0);
    m_progress.SendMessage(PBM_SETPOS, 300);
}

void CBrantilDlg::WatermarkStep() {
    // The PDF is written without the watermark all the same: the message says so, whatever
    // the cause.
    int code = StampWatermark(m_work.Path(), m_watermark);
    if (code != 0)
        Fail(code == GF_EIO && StepFoundDiskFull() ? IDS_WATERMARK_DISK_FULL
                                                   : IDS_WATERMARK_FAILED);
}

bool CBrantilDlg::SecurityStep() {
    int32_t permissions = 0;
    if (!PermissionValue(m_permission, &permissions)) {
        Fail(IDS_BAD_PERMISSION, m_permission.GetString());
        return false;
    }
    int code = ApplySecurity(m_work.Path().c_str(), m_userPassword, m_ownerPassword, permissions);
    FailOnStepError(code, IDS_SECURITY_FAILED);
    return code == 0;
}

int CBrantilDlg::ApplySecurity(CString outputPath, const char *user, const char *owner,
                               int32_t permissions) {
    return EncryptOutput(outputPath.str(), user, owner, permissions);
}

void CBrantilDlg::EmailStep() {
    CMailMessage mail;
    // Without a mail program the message has been shown; the step has failed all the same.
    if (mail.m_status != 0) {
        m_failed = true;
        return;
    }
    std::string path = m_outputPath.str();
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    CString subject = dot == std::string::npos ? name : name.substr(0, dot);
    mail.m_message.lpszSubject = const_cast<LPSTR>(subject.GetString());
    mail.AddAttachment(m_outputPath, nullptr);
    mail.m_noteText = "";
    if (!mail.Send(MAPI_LOGON_UI)) m_failed = true;
}

void CBrantilDlg::ShowStep() {
    HINSTANCE h = ShellExecuteA(nullptr, "open", m_outputPath, nullptr, nullptr, SW_SHOW);
    if ((INT_PTR)h <= 32) Fail(IDS_NO_VIEWER, m_outputPath.GetString());
}

void CBrantilDlg::OnCloseButton() {
    CWinApp *app = AfxGetApp();
    app->WriteProfileInt("Settings", "CloseAfterProcess", m_closeAfterProcess);
    app->WriteProfileInt("Settings", "Quality", m_quality);
    app->WriteProfileInt("Settings", "PaperSize", m_paperChoice);
    app->WriteProfileInt("Settings", "PaperW", m_paperWidth);
    app->WriteProfileInt("Settings", "PaperH", m_paperHeight);
    CDialog::OnOK();
}

void CBrantilDlg::StopConversion() {
    m_running = false;
    CloseInput();
    g_gs.cancel();
    m_work.Discard();
}

void CBrantilDlg::OnStopButton() {
    // The conversion ends at once, Ghostscript inside its work too; the output keeps what it
    // held before.
    if (m_running || g_gs.active()) StopConversion();
    KillTimer(0);
    m_closeButton.EnableWindow(TRUE);
}

void CBrantilDlg::OnCancel() {
    if (m_running || g_gs.active()) OnStopButton();
    CDialog::OnCancel();
}

void CBrantilDlg::OnCloseAfterProcess() { UpdateData(TRUE); }

void CBrantilDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CBrantilDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (rect.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CBrantilDlg::OnQueryDragIcon() { return (HCURSOR)m_hIcon; }

void CBrantilDlg::OnAbout() {
    CAboutDlg about;
    about.DoModal();
}

void CBrantilDlg::OnConvert() {
    CFileDialog open(TRUE, nullptr, nullptr, 0,
                     "All Supported Files(*.ps,*.prn,*.eps)|*.ps;*.prn;*.eps||");
    if (open.DoModal() != IDOK) return;
    CString name = open.GetFileTitle() + ".pdf";
    CFileDialog save(FALSE, "pdf", name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     "PDF Files (*.pdf)|*.pdf||");
    if (save.DoModal() != IDOK) return;
    // A running conversion keeps its input and output.
    if (m_running || g_gs.active()) {
        Tell(IDS_BUSY);
        return;
    }
    CString input = open.GetPathName();
    CString output = save.GetPathName();
    if (same_file(input, output)) {
        Tell(IDS_OUTPUT_IS_SOURCE, input.GetString());
        return;
    }
    if (!MachineWritable()) return;
    if (m_input.OpenFile(input.str()) != ERROR_SUCCESS) return;
    m_outputPath = output;
    m_sourcePath = input;
    m_inputIsStdin = false;
    m_inputSize = m_input.Size();
    UpdateData(FALSE);
    StartConversion();
}

void CBrantilDlg::OnQualitySettings() {
    CQualityDlg dlg;
    dlg.m_selection = m_quality;
    if (dlg.DoModal() == IDOK) m_quality = dlg.m_selection;
}

void CBrantilDlg::OnPaperSettings() {
    CPaperSizeDlg dlg;
    dlg.m_choice = m_paperChoice;
    dlg.m_width = m_paperWidth;
    dlg.m_height = m_paperHeight;
    if (dlg.DoModal() == IDOK) {
        m_paperChoice = dlg.m_choice;
        m_paperWidth = dlg.m_width;
        m_paperHeight = dlg.m_height;
    }
}

void CBrantilDlg::OnConfiguration() {
    CConfigDlg dlg;
    dlg.m_libFolder = m_gsLibFolder;
    dlg.m_fontFolder = m_gsFontFolder;
    if (dlg.DoModal() != IDOK) return;
    m_gsLibFolder = dlg.m_libFolder;
    m_gsFontFolder = dlg.m_fontFolder;
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConverterKey, 0, (LPSTR) "", 0, KEY_READ | KEY_WRITE,
                    nullptr, &key, nullptr);
    const std::pair<const char *, const CString *> values[] = {{"GSLibPath", &m_gsLibFolder},
                                                               {"GSFontPath", &m_gsFontFolder}};
    for (const auto &v : values) {
        const CString &text = *v.second;
        if (text.GetLength() > 65535 ||
            RegSetValueExA(key, v.first, 0, REG_SZ, (const BYTE *)text.GetString(),
                           (DWORD)text.GetLength()) != ERROR_SUCCESS)
            invalid_installation();
    }
    if (key) RegCloseKey(key);
}

void CBrantilDlg::CloseInput() { m_input.Close(); }

bool CBrantilDlg::StepFoundDiskFull() const {
    struct stat st;
    unsigned long long size =
        stat(m_work.Path().c_str(), &st) == 0 ? (unsigned long long)st.st_size : 0;
    return tessary::folder_full(m_work.Folder(), size);
}

void CBrantilDlg::FailOnStepError(int code, UINT otherId) {
    if (code == 0) return;
    if (code == GF_EIO && StepFoundDiskFull())
        Fail(IDS_DISK_FULL, m_work.FolderShown().c_str());
    else if (code == GF_EIO && !testfile(m_work.Path()))
        Fail(IDS_NO_PDF);
    else if (code == GF_EIO)
        Fail(IDS_WRITE_FAILED, m_work.FolderShown().c_str());
    else if (code == GF_ESYNTAX)
        Fail(IDS_BAD_PDF);
    else
        Fail(otherId);
}

void CBrantilDlg::FailOnGhostscript(int code) {
    if (code == tessary::kGsTimedOut)
        Fail(IDS_GS_TIMED_OUT, duration_text(tessary::gs_time_limit_ms()).GetString());
    else if (code == tessary::kGsLost)
        Fail(IDS_GS_LOST, LogTail(8).GetString());
    else if (tessary::folder_full(m_work.Folder()))
        Fail(IDS_DISK_FULL, m_work.FolderShown().c_str());
    else
        Fail(IDS_GS_FAILED, code, LogTail(8).GetString());
}

void CBrantilDlg::FailFormatted(bool failed, UINT id, va_list args) {
    if (failed) m_failed = true;
    CString format;
    format.LoadString(id);
    CString text;
    text.FormatV(format, args);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

void CBrantilDlg::Fail(UINT id, ...) {
    va_list args;
    va_start(args, id);
    FailFormatted(true, id, args);
    va_end(args);
}

void CBrantilDlg::Tell(UINT id, ...) {
    va_list args;
    va_start(args, id);
    FailFormatted(false, id, args);
    va_end(args);
}

void CBrantilDlg::EndRefusedStart() {
    if (m_closeAfterProcess) PostMessage(WM_CLOSE);
}

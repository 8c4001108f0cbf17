// CBrantilDlg: Ravlin's main window. It shows the output file name, the amount of PostScript
// processed and a progress bar, and drives Ghostscript from a 10 ms timer: every tick reads
// chunks of at most 65,535 bytes of the input and feeds them to the running instance, one after
// the other until the tick's budget (the timer's interval) has passed, so that Ghostscript
// works at its own pace while the window is served between ticks; the tick that finds the end
// of the input ends Ghostscript and runs the post-processing steps (watermark, security once a
// run, e-mail, show) before the conversion ends.
//
// The input is the file of "/source", the program's standard input (the command line names only
// the output PDF), or a file chosen with the Convert command. The PDF is made in a work file
// beside the output (workfiles.h) that replaces the output only when every step asked for has
// succeeded. Ghostscript works in a process of its own; while it works, the window's messages
// are handled, so Stop, Escape and the title bar's close end the conversion at once. A stream
// input (standard input, a pipe, a device) is read only as far as it has data. Without a window
// the run ends at the time limit, in wall-clock time, whatever Ghostscript or the input does.
// Failures are told in message boxes; Failed() says whether a step failed during this run, for
// the program's exit status.
#pragma once

#include "afx/controls.h"
#include "afx/dialog.h"
#include "psinput.h"
#include "resource.h"
#include "textprogressctrl.h"
#include "watermarksettings.h"
#include "win/file.h"
#include "workfiles.h"

#include <cstdint>
#include <vector>

class CBrantilDlg : public CDialog {
  public:
    explicit CBrantilDlg(CWnd *pParent = nullptr);
    ~CBrantilDlg() override;
    enum { IDD = IDD_RAVLIN_DIALOG };

    // 0 started (or an instance exists already); -1 no Ghostscript instance could be created;
    // Ghostscript's negative initialisation code; -2 the job was refused before Ghostscript
    // (a path without a native form, a bad permission string).
    int StartConversion();
    // Encrypts the output; the document code of the step (see securitystep.h).
    static int ApplySecurity(CString outputPath, const char *user, const char *owner,
                             int32_t permissions);
    bool Failed() const { return m_failed; }

    CTextProgressCtrl m_progress;
    CButton m_closeButton;
    CString m_processed;
    CString m_outputPath;
    int m_closeAfterProcess = 1;
    HICON m_hIcon = nullptr;
    PsInput m_input;
    int32_t m_bytesRead = 0;
    uint32_t m_inputSize = 0;
    CString m_gsLibFolder;
    CString m_gsFontFolder;
    int32_t m_quality = 1;
    int32_t m_paperChoice = 0;
    int32_t m_paperWidth = 0;
    int32_t m_paperHeight = 0;
    CString m_sourcePath;
    int32_t m_securityOn = 0;
    int32_t m_emailOn = 0;
    int32_t m_showOn = 0;
    int32_t m_watermarkOn = 0;
    int32_t m_hft = 0;
    WatermarkSettings m_watermark;
    CString m_userPassword;
    CString m_ownerPassword;
    CString m_permission;
    CString m_fourthSecurity;

  protected:
    void DoDataExchange(CDataExchange *pDX) override;
    BOOL OnInitDialog() override;
    // Escape, the title bar and the automatic close: a conversion still running is stopped
    // first, as Stop does, so no instance and no partial file outlive the window.
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnCloseButton();
    afx_msg void OnStopButton();
    afx_msg void OnCloseAfterProcess();
    afx_msg void OnConvert();
    afx_msg void OnAbout();
    afx_msg void OnConfiguration();
    afx_msg void OnQualitySettings();
    afx_msg void OnPaperSettings();
    DECLARE_MESSAGE_MAP()

  private:
    void ReadConverterKey();
    // Opens the input chosen by the command line; false when nothing is to start.
    bool OpenCommandLineInput();
    // Whether the machine's folders that a conversion writes (share records, the temporary
    // folder) can be written; otherwise tells why and marks the run as failed.
    bool MachineWritable();
    // Feeds the input to Ghostscript for one tick; ends the conversion at the input's end.
    void FeedForOneTick();
    // Ends the feeding (after showing the amount read, when this tick fed any), ends
    // Ghostscript and, unless the run was stopped meanwhile, the conversion.
    void EndFeeding(bool fed, bool readFailed);
    // Shows the amount read so far.
    void ShowProgress();
    // The progress bar's range 0..300, at 0.
    void ResetProgress();
    bool OutputIsSource(const CString &source) const;
    void EndConversion(bool readFailed, int gsStatus);
    void WatermarkStep();
    bool SecurityStep();
    void EmailStep();
    void ShowStep();
    void CloseInput();
    // Stops a running conversion: Ghostscript at once, the work file removed, the output as it
    // was. Nothing is told.
    void StopConversion();
    // A message box with string id, formatted with the arguments; marks the run as failed.
    void Fail(UINT id, ...);
    // The same without marking the run as failed.
    void Tell(UINT id, ...);
    void FailFormatted(bool failed, UINT id, va_list args);
    // The message for a failed step on the PDF file: a missing file, a damaged one and a full
    // disk have their own, any other error the step's `otherId`; 0 tells nothing.
    void FailOnStepError(int code, UINT otherId);
    // After a step's save failed: too little room is left beside the PDF for a copy of it.
    bool StepFoundDiskFull() const;
    // The message for a Ghostscript run that ended with code.
    void FailOnGhostscript(int code);
    // Ends a refused start: the dialog closes by itself when it would after a conversion.
    void EndRefusedStart();

    bool m_inputIsStdin = false;
    bool m_failed = false;
    bool m_running = false; // from a started conversion to its end or stop
    bool m_inTick = false;  // a tick is being handled (Ghostscript's wait handles messages)
    OutputWork m_work;
    int m_batch = 1; // chunks read for one call of Ghostscript
};

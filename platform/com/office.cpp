#include "com/office.h"

#include "com/dispatch.h"
#include "com/officeids.h"
#include "office/render.h"
#include "spooler/printjob.h"
#include "win/path.h"
#include "win/winerror.h"

#include <memory>
#include <mutex>

namespace tessary::office {

const CLSID CLSID_WordApplication = {0x000209FF, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID CLSID_ExcelApplication = {0x00024500, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool server_kind(const CLSID &clsid, ServerKind &kind) {
    if (clsid == CLSID_WordApplication) kind = ServerKind::Word;
    else if (clsid == CLSID_ExcelApplication) kind = ServerKind::Excel;
    else return false;
    return true;
}

namespace {

using com::Args;
using com::DispatchObject;

// One server instance: its LibreOffice program and private work folder, shared by the
// application object and every object it handed out.
struct Instance {
    ServerKind kind;
    std::string soffice;
    std::mutex lock;
    std::unique_ptr<WorkFolder> work = std::make_unique<WorkFolder>();
    bool visible = false;
    bool quit = false;

    const char *source() const {
        return kind == ServerKind::Word ? "Word.Application" : "Excel.Application";
    }
};

// A failed call: the readable detail in the exception's description and the kind of failure
// (office/failure.h) in its wCode.
HRESULT exception(std::string &error, const std::string &text, PrintFailure kind = PrintFailure::Other) {
    error = text;
    com::set_exception_code((WORD)kind);
    return DISP_E_EXCEPTION;
}

bool is_get(WORD flags) { return flags & DISPATCH_PROPERTYGET; }
bool is_method(WORD flags) { return flags & DISPATCH_METHOD; }

void set_dispatch(VARIANT &result, IDispatch *object) {
    result.vt = VT_DISPATCH;
    result.pdispVal = object;
}

// An open document (or workbook): the PDF LibreOffice made of it.
class Document : public DispatchObject {
  public:
    Document(std::shared_ptr<Instance> s, std::string pdf, std::string name)
        : DispatchObject(s->source(), s->kind == ServerKind::Word
                                          ? std::vector<com::Member>{{"PrintOut", WORD_PRINTOUT}}
                                          : std::vector<com::Member>{{"PrintOut", EXCEL_PRINTOUT}}),
          instance_(std::move(s)), pdf_(std::move(pdf)), name_(std::move(name)) {}

  protected:
    HRESULT call(DISPID, WORD flags, const Args &args, VARIANT &, std::string &error) override {
        if (!is_method(flags)) return DISP_E_MEMBERNOTFOUND;
        bool word = instance_->kind == ServerKind::Word;
        size_t max_args = word ? 18 : 8, file_arg = word ? 3 : 7;
        if (args.size() > max_args) return DISP_E_BADPARAMCOUNT;
        std::lock_guard<std::mutex> guard(instance_->lock);
        if (instance_->quit) return exception(error, "the application has quit");
        std::string file;
        if (!args.missing(file_arg) && !args.text(file_arg, file)) return DISP_E_TYPEMISMATCH;
        if (file.empty()) {
            // No file: the document goes to the active printer, the default printer.
            std::string ps = instance_->work->path() + "/printout.ps", why;
            Failure failure;
            if (!pdf_to_postscript(pdf_, ps, failure))
                return exception(error, name_ + ": " + failure.detail, failure.kind);
            if (spool::submit_file(nullptr, ps, why) != ERROR_SUCCESS) return exception(error, name_ + ": " + why);
            return S_OK;
        }
        std::string target;
        if (native_path(file.c_str(), target) != ERROR_SUCCESS)
            return exception(error, file + ": not a usable path");
        Failure failure;
        if (!pdf_to_postscript(pdf_, target, failure))
            return exception(error, name_ + ": " + failure.detail, failure.kind);
        return S_OK;
    }

  private:
    std::shared_ptr<Instance> instance_;
    std::string pdf_, name_;
};

// Documents (Word) or Workbooks (Excel): Open.
class Collection : public DispatchObject {
  public:
    explicit Collection(std::shared_ptr<Instance> s)
        : DispatchObject(s->source(), s->kind == ServerKind::Word
                                          ? std::vector<com::Member>{{"Open", WORD_OPEN}}
                                          : std::vector<com::Member>{{"Open", EXCEL_OPEN}}),
          instance_(std::move(s)) {}

  protected:
    HRESULT call(DISPID, WORD flags, const Args &args, VARIANT &result,
                 std::string &error) override {
        if (!is_method(flags)) return DISP_E_MEMBERNOTFOUND;
        bool word = instance_->kind == ServerKind::Word;
        if (args.size() > (word ? 16u : 15u)) return DISP_E_BADPARAMCOUNT;
        if (args.missing(0)) return DISP_E_PARAMNOTOPTIONAL;
        std::string file;
        if (!args.text(0, file)) return DISP_E_TYPEMISMATCH;
        std::lock_guard<std::mutex> guard(instance_->lock);
        if (instance_->quit) return exception(error, "the application has quit");
        std::string native, why, pdf;
        if (native_path(file.c_str(), native) != ERROR_SUCCESS)
            return exception(error, file + ": not a usable path");
        Kind kind = word ? Kind::Text : Kind::Spreadsheet;
        PrintFailure refused = examine_document(native, kind, why);
        if (refused != PrintFailure::None)
            return exception(error, file + ": this file cannot be opened: " + why, refused);
        Failure failure;
        if (!document_to_pdf(instance_->soffice, native, *instance_->work, pdf, failure))
            return exception(error, file + ": " + failure.detail, failure.kind);
        set_dispatch(result, new Document(instance_, pdf, file));
        return S_OK;
    }

  private:
    std::shared_ptr<Instance> instance_;
};

class Application : public DispatchObject {
  public:
    explicit Application(std::shared_ptr<Instance> s)
        : DispatchObject(s->source(),
                         s->kind == ServerKind::Word
                             ? std::vector<com::Member>{{"Visible", WORD_VISIBLE},
                                                        {"Documents", WORD_DOCUMENTS},
                                                        {"Quit", WORD_QUIT}}
                             : std::vector<com::Member>{{"Visible", EXCEL_VISIBLE},
                                                        {"Workbooks", EXCEL_WORKBOOKS},
                                                        {"Quit", EXCEL_QUIT}}),
          instance_(std::move(s)) {}

  protected:
    HRESULT call(DISPID id, WORD flags, const Args &args, VARIANT &result,
                 std::string &error) override {
        std::lock_guard<std::mutex> guard(instance_->lock);
        switch (id) {
        case WORD_VISIBLE:
        case EXCEL_VISIBLE:
            if (flags & DISPATCH_PROPERTYPUT) {
                bool v;
                if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
                if (!args.boolean(0, v)) return DISP_E_TYPEMISMATCH;
                instance_->visible = v; // there is no window to show
                return S_OK;
            }
            if (!is_get(flags)) return DISP_E_MEMBERNOTFOUND;
            result.vt = VT_BOOL;
            result.boolVal = instance_->visible ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case WORD_DOCUMENTS:
        case EXCEL_WORKBOOKS:
            if (!is_get(flags)) return DISP_E_MEMBERNOTFOUND;
            if (args.size() != 0) return DISP_E_BADPARAMCOUNT;
            if (instance_->quit) return exception(error, "the application has quit");
            set_dispatch(result, new Collection(instance_));
            return S_OK;
        default: // Quit
            if (!is_method(flags)) return DISP_E_MEMBERNOTFOUND;
            if (args.size() > (id == WORD_QUIT ? 3u : 0u)) return DISP_E_BADPARAMCOUNT;
            instance_->quit = true;
            instance_->work->remove();
            return S_OK;
        }
    }

  private:
    std::shared_ptr<Instance> instance_;
};

} // namespace

IDispatch *create_application(ServerKind kind, const std::string &soffice) {
    auto instance = std::make_shared<Instance>();
    instance->kind = kind;
    instance->soffice = soffice;
    if (!instance->work->ok()) return nullptr;
    return new Application(instance);
}

} // namespace tessary::office

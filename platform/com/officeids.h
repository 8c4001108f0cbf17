// The dispatch ids of the members of Word's and Excel's published object models that the
// document converter calls and the automation servers here serve.
#pragma once

#include "com/oleauto.h"

namespace tessary::office {

enum : DISPID {
    WORD_VISIBLE = 23,     // Application.Visible (property)
    WORD_DOCUMENTS = 6,    // Application.Documents (property get)
    WORD_QUIT = 1105,      // Application.Quit (method)
    WORD_OPEN = 15,        // Documents.Open (method)
    WORD_PRINTOUT = 444,   // Document.PrintOut (method)
    EXCEL_VISIBLE = 558,   // Application.Visible (property)
    EXCEL_WORKBOOKS = 572, // Application.Workbooks (property get)
    EXCEL_QUIT = 302,      // Application.Quit (method)
    EXCEL_OPEN = 682,      // Workbooks.Open (method)
    EXCEL_PRINTOUT = 1772, // Workbook.PrintOut (method)
};

} // namespace tessary::office

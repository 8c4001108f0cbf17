// Ravlin's one application object; the framework's start-up (tessary_afx_main) runs it.
#include "brantilapp.h"

CBrantilApp theApp;

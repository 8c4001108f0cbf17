// The word that begins every syntax message of the engine. The document
// interface maps messages that begin with it to its syntax-error return code.
// The PostScript converter's engine build (GF_PSBUILD) uses "syntaxerror".
#pragma once

#ifdef GF_PSBUILD
#define GF_SYNTAXERROR "syntaxerror"
#else
#define GF_SYNTAXERROR "Syntax Error"
#endif

// Compiles calculator programs written in PostScript notation ("1 2 add",
// "{ 1 } { 2 } ifelse") into instruction arrays, for the tests only: the
// engine itself has no calculator compiler.
#pragma once

#include "raster/function.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace calctest {

inline std::vector<std::string> tokens(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

inline int opcode(const std::string &name) {
    for (int i = 0; i < 40; i++)
        if (name == gf_calcopnames[i]) return i;
    if (name == "if") return CALC_IF;
    if (name == "ifelse") return CALC_IFELSE;
    if (name == "return") return CALC_RETURN;
    return -1;
}

struct Compiler {
    std::vector<std::string> toks;
    size_t pos = 0;
    std::vector<Gf_CalcCode> code;

    void emitop(int op) {
        Gf_CalcCode c{};
        c.kind = CALC_OPER;
        c.i = op;
        code.push_back(c);
    }

    // Compiles tokens up to the matching "}" (or the end) and a return.
    void block() {
        std::vector<size_t> pending; // token positions of blocks not yet used
        while (pos < toks.size() && toks[pos] != "}") {
            const std::string &t = toks[pos];
            if (t == "{") {
                pending.push_back(pos);
                skipblock();
                continue;
            }
            pos++;
            int op = opcode(t);
            if (op == CALC_IF || op == CALC_IFELSE) {
                size_t after = pos;
                size_t first = pending[pending.size() - (op == CALC_IF ? 1 : 2)];
                pending.resize(pending.size() - (op == CALC_IF ? 1 : 2));
                emitop(op);
                size_t operands = code.size();
                code.push_back({});
                code.push_back({});
                pos = first + 1;
                block();
                pos++; // "}"
                if (op == CALC_IFELSE) {
                    code[operands].i = (int)code.size();
                    pos++; // "{"
                    block();
                }
                code[operands + 1].i = (int)code.size();
                pos = after;
            } else if (op >= 0) {
                emitop(op);
            } else {
                Gf_CalcCode c{};
                if (t.find_first_of(".eE") != std::string::npos) {
                    c.kind = CALC_REAL;
                    c.r = strtod(t.c_str(), nullptr);
                } else {
                    c.kind = CALC_INT;
                    c.i = (int)strtol(t.c_str(), nullptr, 10);
                }
                code.push_back(c);
            }
        }
        emitop(CALC_RETURN);
    }

    void skipblock() {
        int depth = 0;
        do {
            if (toks[pos] == "{") depth++;
            else if (toks[pos] == "}") depth--;
            pos++;
        } while (depth > 0);
    }
};

inline std::vector<Gf_CalcCode> compile(const std::string &text) {
    Compiler c;
    c.toks = tokens(text);
    c.block();
    return c.code;
}

// The stack, deepest first, as PostScript's == prints it: integers plainly,
// reals with a decimal point, booleans as words; or "error: <message>".
inline std::string runtext(const std::string &text) {
    std::vector<Gf_CalcCode> code = compile(text);
    Gf_CalcStack stack;
    memset(&stack, 0, sizeof stack);
    Gf_Error *e = runcalculator(code.data(), (int)code.size(), &stack);
    if (e) {
        std::string m = std::string("error: ") + e->msg;
        droperror(e);
        return m;
    }
    std::string out;
    for (int i = 0; i < stack.depth; i++) {
        const Gf_CalcValue &v = stack.e[i];
        char buf[64];
        if (v.kind == CALC_BOOL) snprintf(buf, sizeof buf, "%s", v.i ? "true" : "false");
        else if (v.kind == CALC_INTEGER) snprintf(buf, sizeof buf, "%d", v.i);
        else {
            snprintf(buf, sizeof buf, "%.6g", v.r);
            if (!strpbrk(buf, ".en")) strcat(buf, ".0");
        }
        if (!out.empty()) out += " ";
        out += buf;
    }
    return out;
}

} // namespace calctest

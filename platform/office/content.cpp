#include "office/content.h"

namespace tessary::office::pdf {

namespace {

// Operands beyond this many before one operator are damage.
const size_t kMostOperands = 4096;

// Where the data of an inline image end: at "EI" after a blank and before a blank, a
// delimiter or the end of the content; npos when there is none.
size_t inline_image_end(std::string_view data, size_t from) {
    for (size_t at = data.find("EI", from); at != std::string_view::npos; at = data.find("EI", at + 1)) {
        bool before = at > from && is_white((unsigned char)data[at - 1]);
        bool after = at + 2 >= data.size() || is_white((unsigned char)data[at + 2]) || is_delimiter((unsigned char)data[at + 2]);
        if (before && after) return at;
    }
    return std::string_view::npos;
}

} // namespace

bool parse_content(std::string_view data, std::vector<Op> &ops, size_t limit) {
    ops.clear();
    Lexer lex(data);
    Op op;
    bool open = false; // an operator has begun (operands read)
    for (;;) {
        lex.skip_white();
        size_t start = lex.pos();
        if (!open) op.begin = start;
        Value v;
        Token word;
        if (parse_value(lex, v, false, &word)) {
            open = true;
            op.args.push_back(std::move(v));
            if (op.args.size() > kMostOperands) return false;
            continue;
        }
        if (word.kind == Token::End) return true; // operands left without an operator do nothing
        if (word.kind != Token::Word) return false;
        op.name = word.text;
        if (op.name == "BI") {
            // The image's entries up to "ID", one blank, the data, then "EI".
            Value dict = Value::make_dict();
            for (;;) {
                Token key = lex.next();
                if (key.kind == Token::Word && key.text == "ID") {
                    size_t data_start = key.end + 1;
                    size_t ei = inline_image_end(data, data_start);
                    if (ei == std::string_view::npos) return false;
                    lex.seek(ei + 2);
                    break;
                }
                if (key.kind != Token::Name) return false;
                Value value;
                if (!parse_value(lex, value, false)) return false;
                dict.set(key.text, std::move(value));
            }
            op.args.clear();
            op.args.push_back(std::move(dict));
        }
        op.end = lex.pos();
        ops.push_back(std::move(op));
        if (ops.size() > limit) return false;
        op = Op();
        open = false;
    }
}

} // namespace tessary::office::pdf

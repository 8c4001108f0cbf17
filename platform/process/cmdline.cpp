#include "process/cmdline.h"

namespace tessary {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Parses the words from position i on by the rules of every word but the first.
void parse_words(const std::string &s, size_t i, std::vector<std::string> &words) {
    const size_t n = s.size();
    while (true) {
        while (i < n && blank(s[i])) ++i;
        if (i >= n) return;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || !blank(s[i]))) {
            if (s[i] == '\\') {
                size_t run = 0;
                while (i < n && s[i] == '\\') ++run, ++i;
                if (i < n && s[i] == '"') {
                    word.append(run / 2, '\\');
                    if (run % 2) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(run, '\\');
                }
                continue;
            }
            if (s[i] == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    word += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            word += s[i++];
        }
        words.push_back(std::move(word));
    }
}

} // namespace

std::vector<std::string> split_command_line(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    while (i < n && blank(line[i])) ++i;
    if (i >= n) return words;
    std::string program;
    bool quoted = false;
    for (; i < n && (quoted || !blank(line[i])); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else program += line[i];
    }
    words.push_back(std::move(program));
    parse_words(line, i, words);
    return words;
}

std::vector<std::string> split_arguments(const std::string &text) {
    std::vector<std::string> words;
    parse_words(text, 0, words);
    return words;
}

std::string quote_argument(const std::string &word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    return quote_argument_always(word);
}

std::string quote_argument_always(const std::string &word) {
    std::string out = "\"";
    size_t run = 0;
    for (char c : word) {
        if (c == '\\') {
            ++run;
            continue;
        }
        if (c == '"') {
            out.append(run * 2 + 1, '\\');
        } else {
            out.append(run, '\\');
        }
        run = 0;
        out += c;
    }
    out.append(run * 2, '\\'); // backslashes before the closing quote are doubled
    out += '"';
    return out;
}

} // namespace tessary

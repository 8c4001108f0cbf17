// The content of an initialisation file (win.ini) in memory, kept line by line so that a
// rewrite changes only the entry it touches and keeps comments and unknown lines. Section and
// key names compare without regard to ASCII case; blanks around names and values are ignored.
#pragma once

#include <string>
#include <vector>

namespace tessary {

class IniFile {
  public:
    void parse(const std::string &text);
    std::string serialize() const; // lines end in CR LF, as Windows writes them

    std::vector<std::string> sections() const;
    // Keys of a section in file order; empty when the section is missing.
    std::vector<std::string> keys(const std::string &section) const;
    // The value of the first entry of a key; false when missing. Matching quotes around the
    // value are removed.
    bool get(const std::string &section, const std::string &key, std::string &value) const;

    // Sets the first entry of a key (appending the section or the entry when missing).
    void set(const std::string &section, const std::string &key, const std::string &value);
    // Removes every entry of a key; false when there was none.
    bool remove_key(const std::string &section, const std::string &key);
    // Removes a section with its lines; false when there was none.
    bool remove_section(const std::string &section);

  private:
    struct Line {
        std::string text; // the line as read, or as set
        std::string key;  // the entry's key, trimmed; empty for a line that is no entry
        std::string value;
    };
    struct Section {
        std::string name; // empty for the lines before the first section
        bool header = false;
        std::vector<Line> lines;
    };
    Section *find(const std::string &name);
    const Section *find(const std::string &name) const;
    std::vector<Section> sections_ = std::vector<Section>(1);
};

} // namespace tessary

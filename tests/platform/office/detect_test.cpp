// The compound-file reader of the format check on files whose tables point anywhere: every
// one gets an answer, and the parts that can be found are still read.
#include "machine_fixture.h"

#include "containers.h"
#include "office/detect.h"

#include <gtest/gtest.h>

using machinetest::MachineTest;
using tessary::office::Kind;
using tessary::office::PrintFailure;

namespace {

class DetectTest : public MachineTest {};

using containers::put32;

// Word's FIB with the flags word (bit 8: fEncrypted).
std::string Fib(uint32_t flags) {
    std::string fib(64, '\0');
    containers::put16(fib, 0, 0xA5EC);
    containers::put16(fib, 2, 0xC1);
    containers::put16(fib, 10, flags);
    return fib;
}

// The file with the 32-bit value at the offset.
std::string With(std::string data, size_t at, uint32_t value) {
    put32(data, at, value);
    return data;
}

TEST_F(DetectTest, CompoundFilesWhoseNumbersPointAnywhere) {
    const std::string plain = containers::compound({{"1Table", "x"}, {"WordDocument", Fib(0)}}, true);
    const std::string locked = containers::compound({{"1Table", "x"}, {"WordDocument", Fib(0x0100)}}, true);
    const std::string big = containers::compound({{"WordDocument", Fib(0x0100)}}); // normal sectors
    // Offsets in the files containers::compound makes: the header's fields, and the
    // directory (sector 1, at 1024) whose entries are 128 bytes.
    const size_t kFatSector = 76, kDirStart = 48, kMiniFat = 60, kRoot = 1024, kFirst = 1024 + 128;
    struct Case {
        const char *what;
        std::string data;
        PrintFailure expected;
    } cases[] = {
        {"the mini stream past the end of the file", containers::compound_past_its_end(), PrintFailure::None},
        {"the same, with the encrypted flag", With(locked, kRoot + 116, 100), PrintFailure::None},
        {"the mini stream at a sector beyond the table", With(locked, kRoot + 116, 0xFFFFFF00), PrintFailure::None},
        {"the FAT in a sector past the end", With(locked, kFatSector, 5000), PrintFailure::None},
        {"the directory past the end", With(locked, kDirStart, 120), PrintFailure::None},
        {"the mini FAT past the end", With(locked, kMiniFat, 90), PrintFailure::None},
        {"a stream that starts past the end", With(big, kFirst + 116, 127), PrintFailure::None},
        {"a stream of 4 GiB in normal sectors", With(big, kFirst + 120, 0xFFFFFFF0), PrintFailure::PasswordProtected},
        {"a mini stream sector number past the mini stream", With(locked, kFirst + 128 + 116, 77), PrintFailure::None},
        {"a file cut inside its mini stream", locked.substr(0, 2048 + 100), PrintFailure::None},
        // What can be read is still read.
        {"intact", plain, PrintFailure::None},
        {"intact, encrypted", locked, PrintFailure::PasswordProtected},
    };
    // Every one is a document to give LibreOffice; whether it says it is encrypted is asked
    // apart (once LibreOffice has failed on it).
    for (const auto &c : cases) {
        testutil::writefile(native("f.doc"), c.data);
        std::string why;
        EXPECT_EQ(tessary::office::examine_document(native("f.doc"), Kind::Text, why), PrintFailure::None) << c.what;
        EXPECT_EQ(tessary::office::password_protected(native("f.doc")), c.expected == PrintFailure::PasswordProtected)
            << c.what;
    }
}

} // namespace

// The PostScript converter's build: a pipeline whose second filter still asks for input once
// the middle buffer has ended reports a premature end instead of done.
#include "stream/filter.h"

#include "filterdriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace filtertest;

namespace {


TEST(PsPipeline, TailAskingAfterTheEndIsPrematureEof) {
    struct {
        const char *what;
        std::string data;
        int unit;
        std::string out;
    } cases[] = {{"a partial unit left", "0123456789abc", 4, "0123456789ab"},
                 {"whole units only", "01234567", 4, "01234567"}};
    for (auto &c : cases) {
        Gf_Filter *head, *p;
        newnullfilter(&head, static_cast<int>(c.data.size()));
        auto *tail = static_cast<UnitFilter *>(allocfilter(sizeof(UnitFilter), processunit, nullptr));
        tail->unit = c.unit;
        ASSERT_EQ(newpipeline(&p, head, tail), nullptr);
        dropfilter(head);
        dropfilter(tail);
        Decoded d = drive(p, c.data, 3, 64);
        EXPECT_FALSE(d.done) << c.what;
        EXPECT_EQ(d.error, "ioerror: premature eof in pipeline") << c.what;
        EXPECT_EQ(d.out, c.out) << c.what;
        dropfilter(p);
    }
}

} // namespace

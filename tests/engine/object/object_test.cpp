#include "object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns one reference for the duration of a test.
struct Ref {
    Gf_Object *o;
    explicit Ref(Gf_Object *p) : o(p) {}
    ~Ref() { if (o) dropobj(o); }
    operator Gf_Object *() const { return o; }
};

void put(Gf_Object *d, const char *key, int v) {
    Gf_Object *n = new Gf_Numeric(v);
    ASSERT_EQ(dictputkey(d, key, n), nullptr);
    dropobj(n);
}

TEST(Dict, SortedFlagKeptWhileKeysAscendAndClearedForGood) {
    Ref d(new Gf_Dict(0));
    put(d, "Length", 1);
    put(d, "Type", 2);
    put(d, "Width", 3);
    EXPECT_EQ(asdict(d)->sorted, 1);
    EXPECT_EQ(toint(dictget(d, "Length")), 1);
    EXPECT_EQ(toint(dictget(d, "Type")), 2);
    EXPECT_EQ(toint(dictget(d, "Width")), 3);
    put(d, "Filter", 4);
    EXPECT_EQ(asdict(d)->sorted, 0);
    put(d, "Zeta", 5); // ascending again, but the flag stays cleared
    EXPECT_EQ(asdict(d)->sorted, 0);
    for (auto [k, v] : std::vector<std::pair<const char *, int>>{
             {"Length", 1}, {"Type", 2}, {"Width", 3}, {"Filter", 4}, {"Zeta", 5}})
        EXPECT_EQ(toint(dictget(d, k)), v) << k;
    EXPECT_EQ(dictget(d, "Missing"), nullptr);
    // Insertion order is kept.
    EXPECT_STREQ(toname(dictgetkey(d, 3)), "Filter");
}

TEST(Dict, KeyOrderIsBytewiseWithUpperCaseFirst) {
    Ref d(new Gf_Dict(0));
    for (const char *k : {"Contents", "Count", "CropBox", "Width", "ca"}) put(d, k, 1);
    EXPECT_EQ(asdict(d)->sorted, 1);
}

TEST(Dict, ReplaceKeepsFirstKeyAndLength) {
    Ref d(new Gf_Dict(0));
    put(d, "Type", 1);
    Gf_Object *firstkey = dictgetkey(d, 0);
    put(d, "Type", 2);
    EXPECT_EQ(dictlen(d), 1);
    EXPECT_EQ(dictgetkey(d, 0), firstkey);
    EXPECT_EQ(toint(dictget(d, "Type")), 2);
    // Putting the stored value again leaves it alive and in place.
    Gf_Object *v = dictget(d, "Type");
    keepobj(v);
    ASSERT_EQ(dictputkey(d, "Type", v), nullptr);
    EXPECT_EQ(v->refs, 2);
    dropobj(v);
}

TEST(Dict, StringKeysAndTypecheck) {
    Ref d(new Gf_Dict(0));
    Ref skey(new Gf_String("Key", 3));
    Ref val(new Gf_Null());
    EXPECT_EQ(dictput(d, skey, val), nullptr);
    EXPECT_EQ(dictget(d, "Key"), val.o);
    Ref numkey(new Gf_Numeric(5));
    Gf_Error *e = dictput(d, numkey, val);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->msg, "typecheck in dictput");
    droperror(e);
    EXPECT_EQ(dictlen(d), 1);
    Ref arr(new Gf_Array(0));
    e = dictputkey(arr, "A", val);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->msg, "typecheck in dictput");
    droperror(e);
    e = arraypush(d, val);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->msg, "typecheck in arraypush");
    droperror(e);
}

// Unsorted dictionaries past a few dozen keys are looked up through an index
// that follows every append and growth: each key is found with its latest
// value, name and string keys of one text are one key, and the order and
// count of the entries stay those of the appends.
TEST(Dict, LargeUnsortedDictionaryFindsEveryKey) {
    for (int n : {5, 31, 32, 33, 200, 20000}) {
        SCOPED_TRACE(n);
        Ref d(new Gf_Dict(0));
        auto key = [](int i) { return "k" + std::to_string(i); };
        for (int i = n - 1; i >= 0; i--) put(d, key(i).c_str(), i);
        // Replacements, through names and through strings holding the text
        // (a string compares up to its first zero byte).
        for (int i = 0; i < n; i += 3) put(d, key(i).c_str(), -i);
        for (int i = 1; i < n; i += 3) {
            std::string text = key(i) + std::string(1, '\0') + "tail";
            Ref skey(new Gf_String(text.data(), static_cast<int>(text.size())));
            Ref v(new Gf_Numeric(1000000 + i));
            ASSERT_EQ(dictput(d, skey, v), nullptr);
        }
        EXPECT_EQ(dictlen(d), n);
        EXPECT_EQ(asdict(d)->sorted, n > 1 ? 0 : 1);
        for (int i = 0; i < n; i++) {
            int want = i % 3 == 0 ? -i : i % 3 == 1 ? 1000000 + i : i;
            ASSERT_EQ(toint(dictget(d, key(i).c_str())), want) << key(i);
            ASSERT_STREQ(toname(dictgetkey(d, n - 1 - i)), key(i).c_str());
        }
        for (const char *missing : {"k", "kk", "K1", "k-1", ""})
            EXPECT_EQ(dictget(d, missing), nullptr) << missing;
        EXPECT_EQ(dictget(d, key(n).c_str()), nullptr);
        // A key appended after lookups have begun is found as well.
        put(d, "after", 7);
        EXPECT_EQ(toint(dictget(d, "after")), 7);
        if (n >= 32) {
            EXPECT_NE(asdict(d)->index, nullptr);
        }
    }
}

TEST(Dict, Abbreviations) {
    Ref both(new Gf_Dict(0)), onlyf(new Gf_Dict(0)), none(new Gf_Dict(0));
    put(both, "F", 1);
    put(both, "Filter", 2);
    put(onlyf, "F", 3);
    EXPECT_EQ(toint(dictgetabbrev(both, "Filter", "F")), 2);
    EXPECT_EQ(toint(dictgetabbrev(onlyf, "Filter", "F")), 3);
    EXPECT_EQ(dictgetabbrev(none, "Filter", "F"), nullptr);
    EXPECT_EQ(dictgetabbrev(nullptr, "Filter", "F"), nullptr);
}

TEST(Containers, CapacityDoubles) {
    Ref d(new Gf_Dict(0));
    EXPECT_EQ(asdict(d)->cap, 10);
    char key[8];
    std::vector<int> caps;
    for (int i = 0; i < 41; i++) {
        snprintf(key, sizeof key, "K%03d", i);
        put(d, key, i);
        caps.push_back(asdict(d)->cap);
    }
    EXPECT_EQ(caps[9], 10);
    EXPECT_EQ(caps[10], 20);
    EXPECT_EQ(caps[20], 40);
    EXPECT_EQ(caps[40], 80);
    Ref a(new Gf_Array(-3));
    EXPECT_EQ(asarray(a)->cap, 6);
    Ref n(new Gf_Null());
    for (int i = 0; i < 7; i++) ASSERT_EQ(arraypush(a, n), nullptr);
    EXPECT_EQ(asarray(a)->cap, 12);
    EXPECT_EQ(arraylen(a), 7);
    EXPECT_EQ(n.o->refs, 8);
    EXPECT_EQ(asarray(a)->items[7], nullptr); // slots past the length stay null
}

TEST(Accessors, ConversionsAndDefaults) {
    struct { double x; int want; } reals[] = {{2.5, 3}, {2.4, 2}, {-2.5, -2}, {-2.7, -2}, {-0.4, 0},
                                              {1e20, INT32_MAX}, {-1e20, INT32_MIN}};
    for (auto c : reals) {
        Ref r(new Gf_Numeric(c.x));
        EXPECT_EQ(toint(r), c.want) << c.x;
    }
    Ref i(new Gf_Numeric(7));
    EXPECT_DOUBLE_EQ(toreal(i), 7.0);
    Ref s(new Gf_String("ab", 2));
    Ref nm(new Gf_Name("Type"));
    Ref ref(new Gf_Indirect(12, 3));
    EXPECT_STREQ(toname(s), "");
    EXPECT_EQ(tostrlen(nm), 0);
    EXPECT_EQ(tonum(i), 0);
    EXPECT_EQ(tonum(ref), 12);
    EXPECT_EQ(togen(ref), 3);
    EXPECT_EQ(tobool(nullptr), 0);
    EXPECT_STREQ(tostrbuf(nullptr), "");
    EXPECT_EQ(arrayget(nullptr, 0), nullptr);
    EXPECT_EQ(arraylen(nullptr), 0);
    EXPECT_EQ(dictlen(nullptr), 0);
    EXPECT_FALSE(Gf_Object::isnull(nullptr));
    Ref null(new Gf_Null());
    EXPECT_TRUE(Gf_Object::isnull(null));
    Ref b(new Gf_Bool(0x101));
    EXPECT_EQ(tobool(b), 1);
}

TEST(Array, BoundsGiveNull) {
    Ref a(new Gf_Array(0));
    Ref n(new Gf_Numeric(1));
    arraypush(a, n);
    EXPECT_EQ(arrayget(a, -1), nullptr);
    EXPECT_EQ(arrayget(a, 1), nullptr);
    EXPECT_EQ(arrayget(a, 0), n.o);
}

TEST(String, KeepsZeroBytesAndLongLengths) {
    Ref s(new Gf_String("a\0b\0c", 5));
    EXPECT_EQ(tostrlen(s), 5);
    EXPECT_EQ(std::string(tostrbuf(s), 6), std::string("a\0b\0c\0", 6));
    std::string big(70000, 'x');
    big[69999] = 'y';
    Ref l(new Gf_String(big.data(), (int)big.size()));
    EXPECT_EQ(tostrlen(l), 70000);
    EXPECT_EQ(tostrbuf(l)[69999], 'y');
}

TEST(RefCount, DropReleasesTreeAndSaturates) {
    Gf_Object *d = new Gf_Dict(0);
    Gf_Object *a = new Gf_Array(0);
    Gf_Object *n = new Gf_Name("X");
    arraypush(a, n);
    dictputkey(d, "A", a);
    dropobj(a);
    dropobj(d); // frees the dictionary and the array; n keeps the creator's reference
    EXPECT_EQ(n->refs, 1);
    for (int i = 0; i < 70000; i++) keepobj(n);
    EXPECT_EQ(n->refs, 0xFFFF);
    for (int i = 0; i < 70001; i++) dropobj(n); // saturated: never freed
    EXPECT_STREQ(toname(n), "X");
    n->refs = 1; // let the test release it
    dropobj(n);
}

} // namespace

// Tests of result-buffer lists: value kinds, copies and release.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/dbase_internal.h"
#include "velhost/resbuf.h"

namespace {

TEST(Resbuf, KindOfEachTypeCode)
{
    const struct {
        int code;
        VelRbKind kind;
    } cases[] = {
        {RTSHORT, VelRbKind::Short},   {RTSTR, VelRbKind::String}, {RTREAL, VelRbKind::Real},
        {RT3DPOINT, VelRbKind::Point}, {RTLONG, VelRbKind::Long},  {RTNONE, VelRbKind::None},
        {1000, VelRbKind::String},     {1001, VelRbKind::String},  {1002, VelRbKind::String},
        {1004, VelRbKind::Binary},     {1005, VelRbKind::String},  {1010, VelRbKind::Point},
        {1013, VelRbKind::Point},      {1040, VelRbKind::Real},    {1042, VelRbKind::Real},
        {1070, VelRbKind::Short},      {1071, VelRbKind::Long},    {1, VelRbKind::String},
        {10, VelRbKind::Point},        {40, VelRbKind::Real},      {70, VelRbKind::Short},
        {90, VelRbKind::Long},         {330, VelRbKind::String},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(velRbKind(c.code), c.kind);
    }
}

TEST(Resbuf, DuplicateIsDeepAndReleaseFreesEverything)
{
    VelRbBuilder list;
    // Builds a three-item list: an application name, two bytes whose first is a zero byte, and a
    // short. The explicit length of 2 keeps the leading zero byte in the binary value.
    list.add(velRbString(1001, "APP")).add(velRbBinary(std::string_view("\0\x01", 2))).add(velRbShort(1070, 7));
    VelRbPtr copy(acutDupRb(list.head()));
    // Overwrites the original's text only after duplicating, so the copy reading "APP" shows that
    // acutDupRb copied the characters instead of sharing the original's buffer.
    list.head()->resval.rstring[0] = 'X';
    EXPECT_EQ(velRbText(copy.get()), "APP");
    EXPECT_EQ(copy->rbnext->resval.rbinary.clen, 2);
    EXPECT_EQ(copy->rbnext->rbnext->resval.rint, 7);
    // release() hands the whole chain to acutRelRb, so the builder no longer owns it. Releasing a
    // null list also reports RTNORM.
    EXPECT_EQ(acutRelRb(list.release()), RTNORM);
    EXPECT_EQ(acutRelRb(nullptr), RTNORM);
    // A new RTSTR buffer and a null buffer both read as empty text through velRbText.
    VelRbPtr fresh(acutNewRb(RTSTR));
    EXPECT_EQ(velRbText(fresh.get()), "");
    EXPECT_EQ(velRbText(nullptr), "");
}

// Type, value, text and bytes alike, item by item.
void ExpectSameList(const resbuf* a, const resbuf* b)
{
    // Walks both lists in step and stops at the end of the shorter one. The two checks after the
    // loop turn a length mismatch into a failure.
    for (int item = 0; a != nullptr && b != nullptr; a = a->rbnext, b = b->rbnext, ++item) {
        SCOPED_TRACE(item);
        // Stops the item here on a type mismatch, so the switch below classifies one type shared
        // by both sides.
        ASSERT_EQ(a->restype, b->restype);
        switch (velRbKind(a->restype)) {
        case VelRbKind::String:
            EXPECT_STREQ(a->resval.rstring, b->resval.rstring);
            break;
        case VelRbKind::Binary:
            ASSERT_EQ(a->resval.rbinary.clen, b->resval.rbinary.clen);
            // The second list's bytes must be present even when the length is zero. memcmp runs
            // only for a positive length, so an empty value is never read.
            ASSERT_NE(b->resval.rbinary.buf, nullptr);
            if (a->resval.rbinary.clen > 0) {
                EXPECT_EQ(std::memcmp(a->resval.rbinary.buf, b->resval.rbinary.buf,
                                      static_cast<std::size_t>(a->resval.rbinary.clen)),
                          0);
            }
            break;
        default:
            // Compares the whole union byte for byte, not just the member in use. Its unused bytes
            // must therefore agree too.
            EXPECT_EQ(std::memcmp(&a->resval, &b->resval, sizeof a->resval), 0);
            break;
        }
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
}

// A list built item by item in a scratch list.
void Fill(VelRbScratch& scratch, const resbuf* list)
{
    // Clears first because the same scratch list is refilled for every case. Each item is then
    // added through the add call that matches its kind.
    scratch.clear();
    for (const resbuf* rb = list; rb; rb = rb->rbnext)
        switch (velRbKind(rb->restype)) {
        case VelRbKind::String:
            scratch.addText(rb->restype, velRbTextView(rb));
            break;
        case VelRbKind::Binary:
            // A null buffer becomes an empty view whatever clen says. For the missingBytes item
            // below, clen is 5 with no buffer, and it is added as zero bytes.
            scratch.addBinary(rb->resval.rbinary.buf
                                  ? std::string_view(rb->resval.rbinary.buf,
                                                     static_cast<std::size_t>(rb->resval.rbinary.clen))
                                  : std::string_view());
            break;
        case VelRbKind::Real:
            scratch.addReal(rb->restype, rb->resval.rreal);
            break;
        case VelRbKind::Point:
            scratch.addPoint(rb->restype, rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]);
            break;
        case VelRbKind::Short:
            scratch.addShort(rb->restype, rb->resval.rint);
            break;
        // Every kind not matched above, Long included, is added as a long read from rlong.
        default:
            scratch.addLong(rb->restype, rb->resval.rlong);
            break;
        }
}

// The drawing's log keeps its lists in blocks it refills, and readers build lists in
// scratch lists they refill: what either holds must be what a duplicate of the list
// gives, whatever it held before.
TEST(Resbuf, BlockCopyIsWhatADuplicateGives)
{
    // Yields a group-1000 string item whose text pointer is null, so copies must cope with a
    // string item that has no text.
    const auto missingText = [] {
        resbuf* rb = velRbString(1000, "");
        delete[] rb->resval.rstring;
        rb->resval.rstring = nullptr;
        return rb;
    };
    // Yields a binary item with no buffer but a length of 5, so a copy cannot rely on clen alone.
    const auto missingBytes = [] {
        resbuf* rb = velRbBinary("");
        delete[] rb->resval.rbinary.buf;
        rb->resval.rbinary.buf = nullptr;
        rb->resval.rbinary.clen = 5;
        return rb;
    };
    const struct {
        const char* name;
        std::function<resbuf*()> make;
    } cases[] = {
        {"vide", [] { return nullptr; }},
        {"un texte", [] { return velRbString(1001, "APP"); }},
        {"toutes les sortes",
         [] {
             VelRbBuilder b;
             // Covers every kind in one list: non-ASCII text, a negative short, a long of 1 << 30,
             // a point, bytes holding zero and 0xFF, and an empty string between 1002 braces.
             b.add(velRbString(1001, "VELANTO")).add(velRbString(1000, "Réseau EP « nord »"));
             b.add(velRbReal(1040, 12.5)).add(velRbShort(1070, -3)).add(velRbLong(1071, 1 << 30));
             b.add(velRbPoint(1010, 1, 2, 3)).add(velRbBinary(std::string_view("\0\xFF\x01", 3)));
             b.add(velRbString(1002, "{")).add(velRbString(1000, "")).add(velRbString(1002, "}"));
             return b.release();
         }},
        {"texte et octets absents",
         [&] {
             VelRbBuilder b;
             b.add(velRbString(1001, "APP")).add(missingText()).add(missingBytes()).add(velRbReal(1040, 1));
             return b.release();
         }},
        {"longue liste",
         [] {
             VelRbBuilder b;
             b.add(velRbString(1001, "APP"));
             // Adds 300 string and real pairs after the name, 601 items in all. Each string has
             // length i % 40 and repeats the letter 'a' + i % 26; for example, i = 45 gives five
             // 't'.
             for (int i = 0; i < 300; ++i)
                 b.add(velRbString(1000, std::string(static_cast<std::size_t>(i % 40), 'a' + i % 26)))
                     .add(velRbReal(1040, i));
             return b.release();
         }},
    };
    // Every list over every other, so that the blocks grow, shrink and stay.
    for (const auto& before : cases)
        for (const auto& after : cases) {
            SCOPED_TRACE(std::string(before.name) + " puis " + after.name);
            VelRbPtr first(before.make()), second(after.make());
            VelRbCopy copy;
            VelRbScratch scratch;
            // Fills the copy and the scratch list with the first list. Their second fill below
            // then has to replace this content, not start from empty storage.
            copy.Assign(first.get());
            Fill(scratch, first.get());
            VelRbPtr expected(acutDupRb(first.get()));
            ExpectSameList(expected.get(), copy.get());
            ExpectSameList(expected.get(), scratch.head());
            copy.Assign(second.get());
            Fill(scratch, second.get());
            expected.reset(acutDupRb(second.get()));
            // Moves the copy before comparing, so the moved-to object must carry the list. It
            // tests true exactly when the second list is non-null; the empty case tests false.
            const VelRbCopy moved = std::move(copy);
            ExpectSameList(expected.get(), moved.get());
            ExpectSameList(expected.get(), scratch.head());
            EXPECT_EQ(static_cast<bool>(moved), second != nullptr);
        }
}

} // namespace

// Result-buffer lists: allocation, release, copies and the value kind of each type code.
#include <cstddef>
#include <cstring>
#include <new>

#include "host/dbase_internal.h"
#include "velhost/resbuf.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer each buffer comes from the heap instead of the pool below.
#define VEL_RB_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_RB_FROM_HEAP 1
#endif
#endif

#ifdef VEL_RB_FROM_HEAP
// Each buffer from the heap, so that one used after its release, released twice or never
// released is reported.
resbuf* TakeNode()
{
    return new resbuf;
}

void GiveNode(resbuf* rb)
{
    delete rb;
}
#else
// Reading and writing a drawing's data makes and frees buffers by the hundred thousand:
// released buffers are kept for the next ones, in blocks of their own, which keeps them
// close together and out of the allocator's way. The blocks stay for the life of the
// program; a thread keeps its own, and a buffer released by another thread joins that one.
class NodeStore {
public:
    // Pops the head of this thread's free list, growing it by a block when it is empty. The resbuf
    // is constructed in the slot's storage.
    resbuf* Take()
    {
        if (free_ == nullptr)
            Grow();
        Slot* slot = free_;
        free_ = slot->next;
        return ::new (static_cast<void*>(slot)) resbuf;
    }
    void Give(resbuf* rb)
    {
        // The buffer becomes a free slot on the releasing thread's list, whichever thread took it.
        auto* slot = ::new (static_cast<void*>(rb)) Slot;
        slot->next = free_;
        free_ = slot;
    }

private:
    // While a slot is free it holds the link to the next free slot; once taken it holds the
    // resbuf. The free list therefore costs no memory beyond the buffers.
    union Slot {
        Slot* next;
        alignas(resbuf) unsigned char node[sizeof(resbuf)];
    };
    static constexpr std::size_t kBlock = 1024;
    void Grow()
    {
        // Links each slot to the next and the last one to null:
        // block[0]→block[1]…block[1023]→null. The block is never deleted.
        Slot* block = new Slot[kBlock];
        for (std::size_t i = 0; i < kBlock; ++i)
            block[i].next = i + 1 < kBlock ? &block[i + 1] : nullptr;
        free_ = block;
    }
    Slot* free_ = nullptr;
};

NodeStore& Store()
{
    // Never destroyed: buffers may still be released after a thread's storage is gone.
    thread_local NodeStore* store = new NodeStore;
    return *store;
}

resbuf* TakeNode()
{
    return Store().Take();
}

void GiveNode(resbuf* rb)
{
    Store().Give(rb);
}
#endif

// Allocated with new[] and terminated with a null character, matching the delete[] in acutRelRb.
char* CopyText(std::string_view text)
{
    char* s = new char[text.size() + 1];
    std::memcpy(s, text.data(), text.size());
    s[text.size()] = '\0';
    return s;
}

} // namespace

VelRbKind velRbKind(int restype)
{
    // The RT codes are matched before the group-code ranges, so a code equal to one of them takes
    // that RT kind.
    switch (restype) {
    case RTNONE:
        return VelRbKind::None;
    case RTREAL:
    case RTANG:
        return VelRbKind::Real;
    case RTPOINT:
    case RT3DPOINT:
        return VelRbKind::Point;
    case RTSHORT:
        return VelRbKind::Short;
    case RTLONG:
        return VelRbKind::Long;
    case RTSTR:
        return VelRbKind::String;
    case RTENAME:
        return VelRbKind::EntityName;
    default:
        break;
    }
    // DXF group codes, as XData and XRECORD data use them.
    const int c = restype;
    // For example, 1004 is Binary, 1010 is Point, 1040 is Real (1014–1059), 1070 is Short, 1071 is
    // Long and 1000 is String.
    if (c == 1004)
        return VelRbKind::Binary;
    if ((c >= 1010 && c <= 1013) || (c >= 10 && c <= 18) || (c >= 110 && c <= 112) || c == 210)
        return VelRbKind::Point;
    if ((c >= 19 && c <= 59) || (c >= 113 && c <= 149) || (c >= 211 && c <= 239) || (c >= 460 && c <= 469) ||
        (c >= 1014 && c <= 1059))
        return VelRbKind::Real;
    if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 299) || (c >= 370 && c <= 389) ||
        (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070))
        return VelRbKind::Short;
    if ((c >= 90 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459) || c == 1071)
        return VelRbKind::Long;
    if ((c >= 0 && c <= 9) || (c >= 100 && c <= 109) || (c >= 160 && c <= 169) || (c >= 300 && c <= 369) ||
        (c >= 390 && c <= 399) || (c >= 410 && c <= 419) || (c >= 430 && c <= 439) || (c >= 470 && c <= 481) ||
        c == 999 || (c >= 1000 && c <= 1009))
        return VelRbKind::String;
    // Unlisted codes are None. Copies and releases treat such a buffer as owning no memory.
    return VelRbKind::None;
}

resbuf* acutNewRb(int restype)
{
    auto* rb = TakeNode();
    rb->restype = static_cast<short>(restype);
    // A string buffer starts with an empty owned text, so acutRelRb always has something to
    // delete[].
    if (velRbKind(restype) == VelRbKind::String)
        rb->resval.rstring = CopyText("");
    return rb;
}

int acutRelRb(resbuf* list)
{
    // What is freed depends on the kind of each node's restype, so restype must still match what
    // resval holds. Returns RTNORM even for a null list.
    while (list) {
        resbuf* next = list->rbnext;
        const VelRbKind kind = velRbKind(list->restype);
        if (kind == VelRbKind::String)
            delete[] list->resval.rstring;
        else if (kind == VelRbKind::Binary)
            delete[] list->resval.rbinary.buf;
        GiveNode(list);
        list = next;
    }
    return RTNORM;
}

// Makes a deep copy. A null text becomes "", and a binary with a null buffer becomes length 0.
resbuf* acutDupRb(const resbuf* list)
{
    VelRbBuilder copy;
    for (const resbuf* rb = list; rb; rb = rb->rbnext) {
        auto* c = TakeNode();
        c->restype = rb->restype;
        c->resval = rb->resval;
        const VelRbKind kind = velRbKind(rb->restype);
        if (kind == VelRbKind::String)
            c->resval.rstring = CopyText(rb->resval.rstring ? rb->resval.rstring : "");
        else if (kind == VelRbKind::Binary) {
            const short n = rb->resval.rbinary.buf ? rb->resval.rbinary.clen : 0;
            c->resval.rbinary.clen = n;
            // At least one byte is allocated, so the copied buffer is never null even for length
            // 0.
            c->resval.rbinary.buf = new char[n > 0 ? n : 1];
            if (n > 0)
                std::memcpy(c->resval.rbinary.buf, rb->resval.rbinary.buf, static_cast<std::size_t>(n));
        }
        copy.add(c);
    }
    return copy.release();
}

void VelRbCopy::Assign(const resbuf* list)
{
    // The same lengths as acutDupRb gives: a missing text is empty, binary data takes
    // at least one byte.
    const auto binaryLength = [](const resbuf* rb) -> short {
        return rb->resval.rbinary.buf ? rb->resval.rbinary.clen : 0;
    };
    // A first pass counts nodes and bytes: a text takes its length plus 1 and a binary max(length,
    // 1). For example, "AB" plus an empty binary gives count 2 and size 3 + 1 = 4. The two vectors
    // are sized once, so pointers into them stay put.
    std::size_t count = 0, size = 0;
    for (const resbuf* rb = list; rb; rb = rb->rbnext) {
        ++count;
        const VelRbKind kind = velRbKind(rb->restype);
        if (kind == VelRbKind::String)
            size += (rb->resval.rstring ? std::strlen(rb->resval.rstring) : 0) + 1;
        else if (kind == VelRbKind::Binary)
            size += binaryLength(rb) > 0 ? static_cast<std::size_t>(binaryLength(rb)) : 1;
    }
    // resize keeps the existing storage when the new list fits, which is how a later list refills
    // the same blocks. An empty list leaves nodes_ empty, so get() returns null.
    nodes_.resize(count);
    bytes_.resize(size);
    char* at = bytes_.data();
    std::size_t i = 0;
    for (const resbuf* rb = list; rb; rb = rb->rbnext, ++i) {
        resbuf& c = nodes_[i];
        // Links by index into nodes_. A move keeps these pointers valid because a vector's storage
        // moves with it.
        c.rbnext = i + 1 < count ? &nodes_[i + 1] : nullptr;
        c.restype = rb->restype;
        c.resval = rb->resval;
        const VelRbKind kind = velRbKind(rb->restype);
        if (kind == VelRbKind::String) {
            const std::size_t n = rb->resval.rstring ? std::strlen(rb->resval.rstring) : 0;
            if (n > 0)
                std::memcpy(at, rb->resval.rstring, n);
            at[n] = '\0';
            c.resval.rstring = at;
            at += n + 1;
        } else if (kind == VelRbKind::Binary) {
            const short n = binaryLength(rb);
            c.resval.rbinary.clen = n;
            c.resval.rbinary.buf = at;
            if (n > 0)
                std::memcpy(at, rb->resval.rbinary.buf, static_cast<std::size_t>(n));
            // Advances by the same minimum of one byte the first pass counted, so `at` never
            // passes the end of bytes_.
            at += n > 0 ? n : 1;
        }
    }
}

resbuf* velRbString(short restype, std::string_view text)
{
    auto* rb = TakeNode();
    rb->restype = restype;
    rb->resval.rstring = CopyText(text);
    return rb;
}

resbuf* velRbReal(short restype, double value)
{
    auto* rb = TakeNode();
    rb->restype = restype;
    rb->resval.rreal = value;
    return rb;
}

resbuf* velRbShort(short restype, short value)
{
    auto* rb = TakeNode();
    rb->restype = restype;
    rb->resval.rint = value;
    return rb;
}

resbuf* velRbLong(short restype, std::int32_t value)
{
    auto* rb = TakeNode();
    rb->restype = restype;
    rb->resval.rlong = value;
    return rb;
}

resbuf* velRbPoint(short restype, double x, double y, double z)
{
    auto* rb = TakeNode();
    rb->restype = restype;
    rb->resval.rpoint[0] = x;
    rb->resval.rpoint[1] = y;
    rb->resval.rpoint[2] = z;
    return rb;
}

resbuf* velRbBinary(std::string_view bytes)
{
    auto* rb = TakeNode();
    rb->restype = kXdBinaryChunk;
    // clen is a short, so data beyond 32767 bytes is dropped: 40000 bytes keep 32767.
    const std::size_t n = bytes.size() > 32767 ? 32767 : bytes.size();
    rb->resval.rbinary.clen = static_cast<short>(n);
    rb->resval.rbinary.buf = new char[n > 0 ? n : 1];
    if (n > 0)
        std::memcpy(rb->resval.rbinary.buf, bytes.data(), n);
    return rb;
}

std::string_view velRbTextView(const resbuf* rb)
{
    // Anything other than a string buffer with a text gives an empty view. The view points into
    // the buffer's own text.
    if (rb == nullptr || velRbKind(rb->restype) != VelRbKind::String || rb->resval.rstring == nullptr)
        return {};
    return rb->resval.rstring;
}

std::string velRbText(const resbuf* rb)
{
    return std::string(velRbTextView(rb));
}

VelRbBuilder& VelRbBuilder::add(resbuf* rb)
{
    // A null buffer is ignored. A whole chain can be added, and tail_ walks to its last node:
    // after adding a 3-node chain, tail_ is on the third.
    if (rb == nullptr)
        return *this;
    if (!head_)
        head_.reset(rb);
    else
        tail_->rbnext = rb;
    tail_ = rb;
    while (tail_->rbnext)
        tail_ = tail_->rbnext;
    return *this;
}

resbuf& VelRbScratch::next(short restype)
{
    // items_ and texts_ grow together, so index i pairs a buffer with its text. Links and text
    // pointers are left to head(), because emplace_back may move items_ and texts_.
    if (used_ == items_.size()) {
        items_.emplace_back();
        texts_.emplace_back();
    }
    resbuf& rb = items_[used_++];
    rb.rbnext = nullptr;
    rb.restype = restype;
    rb.resval = {};
    return rb;
}

void VelRbScratch::addText(short restype, std::string_view text)
{
    next(restype);
    // The text is stored beside the buffer and attached only in head().
    texts_[used_ - 1].assign(text);
}

void VelRbScratch::addReal(short restype, double value)
{
    next(restype).resval.rreal = value;
}

void VelRbScratch::addShort(short restype, short value)
{
    next(restype).resval.rint = value;
}

void VelRbScratch::addLong(short restype, std::int32_t value)
{
    next(restype).resval.rlong = value;
}

void VelRbScratch::addPoint(short restype, double x, double y, double z)
{
    resbuf& rb = next(restype);
    rb.resval.rpoint[0] = x;
    rb.resval.rpoint[1] = y;
    rb.resval.rpoint[2] = z;
}

void VelRbScratch::addBinary(std::string_view bytes)
{
    next(kXdBinaryChunk);
    // Capped at 32767 bytes, like velRbBinary.
    texts_[used_ - 1].assign(bytes.substr(0, 32767));
}

const resbuf* VelRbScratch::head()
{
    // Links the buffers and points texts and bytes into texts_, taking clen from the stored size.
    // The list holds only until the next add.
    for (std::size_t i = 0; i < used_; ++i) {
        resbuf& rb = items_[i];
        rb.rbnext = i + 1 < used_ ? &items_[i + 1] : nullptr;
        const VelRbKind kind = velRbKind(rb.restype);
        if (kind == VelRbKind::String) {
            rb.resval.rstring = texts_[i].data();
        } else if (kind == VelRbKind::Binary) {
            rb.resval.rbinary.buf = texts_[i].data();
            rb.resval.rbinary.clen = static_cast<short>(texts_[i].size());
        }
    }
    return used_ == 0 ? nullptr : &items_[0];
}

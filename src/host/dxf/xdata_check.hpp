// The check of an object's XData as its tags come, shared by the cutting of a file into
// records and the reading of one object.
#pragma once

#include <string>

#include "host/dxf/tags.hpp"

namespace vel::dxf {

// Checks the XData tags of one object as they come: known codes, numbers that read,
// points of three tags, balanced braces.
class XDataChecker {
public:
    // False on a malformed tag; expected() then says what should have stood there.
    bool Feed(const Tag& tag);
    // End of the object's XData.
    bool Finish();
    const std::string& expected() const { return expected_; }

private:
    bool Fail(std::string expected);
    int depth_ = 0;
    int pendingAxis_ = 0;
    int optionalAxis_ = 0;
    std::string expected_;
};

} // namespace vel::dxf

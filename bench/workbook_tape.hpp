// A recording of every call a program makes to the workbook library, played back later on
// its own: the library alone writing the very same cells, formats, links, pages, images
// and charts, with nothing of the program's own work around it.
//
// The recording works by defining the library's functions used by the metre module in the
// benchmark itself; each one passes the call on to the library and, while a tape records,
// keeps it. Calls the library makes to itself are not kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

class WorkbookTape {
public:
    // What a call played back refers to: the objects made so far, in the order made.
    struct Player {
        std::vector<void*> objects;
        std::function<std::string(const std::string&)> fileName;
    };

    // Keeps the calls made until `Stop` (one tape at a time).
    void Record();
    void Stop();

    // Makes the calls again, writing each workbook under `fileName(its recorded name)`.
    void Play(const std::function<std::string(const std::string&)>& fileName);

    std::size_t Size() const { return calls_.size(); }

    std::vector<std::function<void(Player&)>> calls_;
};

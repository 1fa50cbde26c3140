// The estimate's files written through the host's atomic writer: a workbook library that
// writes to a name is given the writer's temporary file.
#include "estimate_files.hpp"

#include "estimate_workbooks.hpp"
#include "velhost/editor.h"
#include "velhost/files.h"

#include <filesystem>
#include <functional>

namespace metre {

namespace {

VelReadResult ReplaceWith(const std::string& path, const std::function<VelReadResult(const std::string&)>& write)
{
    VelAtomicFile file(path);
    if (VelReadResult opened = file.open(); !opened)
        return opened;
    if (VelReadResult written = write(file.temporaryPath()); !written) {
        // The message names the file the user asked for, not the temporary one.
        const std::string& temporary = file.temporaryPath();
        if (const std::size_t at = written.message.find(temporary); at != std::string::npos)
            written.message.replace(at, temporary.size(), path);
        written.file = path;
        return written;
    }
    VelReadResult committed = file.commit();
    if (!committed)
        return committed;
    if (!committed.message.empty())
        acutPrintf("%s\n", committed.message.c_str());
    return {};
}

} // namespace

VelReadResult WriteEstimateFiles(const EstimatePaths& paths, const Estimate& estimate, const std::string& currency)
{
    LineRows rows;
    if (VelReadResult written = ReplaceWith(
            paths.client, [&](const std::string& file) { return WriteClientWorkbook(file, estimate, currency, rows); });
        !written)
        return written;
    const std::string clientName = std::filesystem::path(paths.client).filename().string();
    if (VelReadResult written = ReplaceWith(
            paths.control,
            [&](const std::string& file) { return WriteControlWorkbook(file, estimate, currency, rows, clientName); });
        !written)
        return written;
    return WriteFileAtomically(paths.csv, EstimateCsv(estimate), false);
}

} // namespace metre

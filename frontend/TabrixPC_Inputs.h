// The files a conversion or a job list reads, looked at before the store or an output touches
// them, so that a refusal names the file and what the system said about it, and an output
// never lands on a file that is read.
#pragma once

#include <string>
#include <vector>

namespace TabrixInputs {

// "a link that leads nowhere (to <target>: No such file or directory)" for a symbolic link
// whose target is not there; empty for anything else.
std::string LeadsNowhere(const std::string& path);

// Why a file cannot be read as a regular file: the system's text of the failed look-up or
// open ("Permission denied"), "not a regular file (a FIFO)" and the like, or a link that
// leads nowhere (LeadsNowhere); empty when it can, and when it is not there (gone since its
// folder was listed: whatever a job needs and lacks, the store names). Links are followed.
std::string Unreadable(const std::string& path);

// Why the folder cannot be listed and its files opened ("Not a directory" for a file); empty
// when it can or is not there.
std::string UnsearchableFolder(const std::string& folder);

// The names of the folder's entries as paths (folder + "/" + name), in name order; none
// when it cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

// The first of the inputs that `output` is, or resolves to (links followed, same device and
// inode); empty when it is none of them or does not exist.
std::string SameFileAmong(const std::string& output, const std::vector<std::string>& inputs);

// The file an output (or job list) would be written to, links followed, when it lies under
// a name the store reads or removes in the folder it lies in (KS7_StoreFileIn: any job
// folder's table, project, journal or geometry names, or a replacement's temporary file of
// one, whether or not it exists yet, and every name of the store's runtime folder), with
// `jobFolder` taken for a job folder too; an empty path otherwise.
struct StoreNameT {
    std::string path;
    bool runtimeFolder = false;   // a name of the runtime folder, else of a job folder
};
StoreNameT StoreName(const std::string& output, const std::string& jobFolder);

// The files of a job: the folder's entries named base + "." + an extension (ASCII case
// ignored, as the store finds them).
std::vector<std::string> FilesOfJob(const std::vector<std::string>& entries, const std::string& base);

// The first file of a job (FilesOfJob) that cannot be read as a file, and why (Unreadable);
// both empty when every one can.
struct RefusedFileT {
    std::string path;
    std::string cause;
};
RefusedFileT FirstUnreadableFileOfJob(const std::vector<std::string>& entries, const std::string& base);

// An entry file of the folder that the store's listing did not give as a job, and why.
struct UnlistedT {
    std::string path;
    std::string cause;        // why it is not listed ("read error (...)" for a read the listing failed)
    bool unreadable = false;  // the system refused it; else its bytes failed the check
    bool inUse = false;       // read again, it holds a whole entry (a writer's, made meanwhile)
    std::string jobName;      // the name in that entry
};
// The entry files ("*.XCF", ASCII case ignored) among the entries whose base name is not
// one of the listed database names.
std::vector<UnlistedT> UnlistedEntryFiles(const std::vector<std::string>& entries,
                                          const std::vector<std::string>& listed);

// Why no private folder can be made in the temporary folder (TMPDIR, else /tmp); empty
// when one can. `folder` receives the folder tried.
std::string TempFolderProblem(std::string& folder);

}  // namespace TabrixInputs

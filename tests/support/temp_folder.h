// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Makes path() a new folder inside this one whose path is exactly `length` characters long
    // (folder names of at most 100 characters), for code that must cope with long paths.
    void deepen(size_t length);

private:
    std::string root_;
    std::string path_;
};

// The process works in `folder` for the life of the object (as a host works in its data folder,
// where relative names such as logs land), then in the folder it was in before.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string &folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    std::string previous_;
};

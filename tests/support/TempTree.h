#pragma once
// Test helpers for behaviour that depends on files: a real temporary directory tree removed at
// the end of the test, and scoped changes of an environment variable and of the working
// directory.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

namespace MivraTest {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mivra-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // Canonical, so that paths the system derives from it compare equal to ours.
        root_ = std::filesystem::canonical(pattern);
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);  // does not follow symlinks
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

    // Writes `text` to root/relative, creating the directories on the way.
    std::filesystem::path write(const std::string& relative, const std::string& text) const {
        std::filesystem::path p = path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
        return p;
    }

    std::filesystem::path mkdir(const std::string& relative) const {
        std::filesystem::path p = path(relative);
        std::filesystem::create_directories(p);
        return p;
    }

    // root/relative becomes a symlink to `target` (written as given).
    std::filesystem::path symlinkDir(const std::filesystem::path& target,
                                     const std::string& relative) const {
        return symlink(target, relative);  // one kind of link for both on POSIX
    }

    // root/relative becomes a symlink to `target` (written as given; it need not exist).
    std::filesystem::path symlink(const std::filesystem::path& target,
                                  const std::string& relative) const {
        std::filesystem::path p = path(relative);
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_symlink(target, p);
        return p;
    }

    // root/relative becomes a FIFO: opening it for reading blocks until a writer comes.
    std::filesystem::path fifo(const std::string& relative) const {
        std::filesystem::path p = path(relative);
        std::filesystem::create_directories(p.parent_path());
        if (mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        return p;
    }

private:
    std::filesystem::path root_;
};

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Changes the working directory until the end of the scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& directory)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path previous_;
};

// The text of a config.mivra naming a bundle and its dependencies.
inline std::string bundleConfigText(const std::string& name,
                                    std::initializer_list<std::string> dependencies = {}) {
    std::string text = "config is BundleConfig:\n    name: \"" + name + "\"\n";
    if (dependencies.size() > 0) {
        text += "    dependencies: [";
        bool first = true;
        for (const auto& d : dependencies) {
            if (!first) text += ", ";
            text += "\"" + d + "\"";
            first = false;
        }
        text += "]\n";
    }
    return text;
}

}  // namespace MivraTest

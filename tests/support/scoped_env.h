#pragma once
// Environment for the life of an object: a variable set, or a chromedriver put first
// on PATH.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace pelmox::test {

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A folder holding `driver` under the name "chromedriver", and a PATH that has it first.
class DriverFolder {
public:
    explicit DriverFolder(const std::filesystem::path& driver)
    {
        std::filesystem::create_symlink(driver, dir_.path() / "chromedriver");
    }
    // The PATH a program should get to find the driver first.
    [[nodiscard]] std::string path_variable() const
    {
        const char* old = std::getenv("PATH");
        return dir_.path().string() + ":" + (old ? old : "/usr/bin:/bin");
    }

private:
    TempDir dir_;
};

// Makes `driver` the chromedriver that this process finds first on PATH.
class DriverOnPath {
public:
    explicit DriverOnPath(const std::filesystem::path& driver) : folder_(driver), path_("PATH", folder_.path_variable()) {}

private:
    DriverFolder folder_;
    ScopedEnv path_;
};

}  // namespace pelmox::test

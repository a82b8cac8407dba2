// The log module every module writes through; the container registers it as "LogModule".
#pragma once

#include "IModule.h"

#include <cstdint>

// Levels of the lines, and thresholds: a writer of level N writes only while the threshold is at
// most N, so threshold 0 lets everything through and 100 nothing.
enum class LogLevel : int32_t {
    Debug = 10,
    Info = 20,
    Warn = 30,
    Error = 40,
    FatalError = 50,
};
constexpr int32_t LogThresholdAll = 0;
constexpr int32_t LogThresholdNone = 100;

// The writers take a wide printf format with the Microsoft meaning of its letters (%s is a wide
// text, %hs a narrow one). A format is always a constant of the caller: outside text (names, paths,
// messages) goes in as an argument, as in Info(L"%s", text). A format with %n is not interpreted.
class ILogModule : public IModule {
public:
    // slots 0 to 13: IModule
    virtual void SetLevel(int32_t threshold) = 0;                 // 14
    virtual int32_t StepLevel(int32_t level, bool up) = 0;        // 15: the neighbour on the ladder
    virtual void ReservedWriter() = 0;                            // 16: does nothing
    virtual void Debug(const wchar_t* format, ...) = 0;           // 17
    virtual void Info(const wchar_t* format, ...) = 0;            // 18
    virtual void Warn(const wchar_t* format, ...) = 0;            // 19
    virtual void Error(const wchar_t* format, ...) = 0;           // 20
    virtual void FatalError(const wchar_t* format, ...) = 0;      // 21

protected:
    ~ILogModule() = default;
};

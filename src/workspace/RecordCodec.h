#pragma once

#include "foundation/AppIssue.h"

// Forwarding while the session still names the old home of the description;
// records are read with foundation/JsonReader.h.
namespace RecordCodec {
inline QString describe(const std::exception& error)
{
    return AppIssue::describe(error);
}
} // namespace RecordCodec

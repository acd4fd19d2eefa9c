// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Any bytes as a Canvas reply body: parsed as the REST client does, then decoded as every record
// type, alone and as a page of a listing. A stored record that decodes must encode to JSON that
// decodes to the same record (the course cache writes records back and reads them at the next
// start).
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasDiscussionTopic.h"
#include "Canvas/CanvasEnrollment.h"
#include "Canvas/CanvasFile.h"
#include "Canvas/CanvasInstitution.h"
#include "Canvas/CanvasModule.h"
#include "Canvas/CanvasModuleItem.h"
#include "Canvas/CanvasPage.h"
#include "Canvas/CanvasRecordList.h"
#include "Canvas/CanvasSubmission.h"
#include "Canvas/CanvasSubmissionComment.h"
#include "Canvas/CanvasTeacher.h"
#include "Canvas/CanvasTerm.h"
#include "Canvas/CanvasTokenResponse.h"
#include "Canvas/CanvasUser.h"
#include "Canvas/CompletionRequirement.h"
#include "FuzzCheck.h"

namespace {

// Only the records that are stored have an encoding.
template <class T>
void roundTrips(const T &record)
{
    if constexpr (requires { record.toJson(); }) {
        const nlohmann::json encoded = record.toJson();
        const auto again = T::fromJson(encoded);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->toJson() == encoded);
    }
}

template <class T>
void decodeAs(const nlohmann::json &json)
{
    if (const auto record = T::fromJson(json))
        roundTrips(*record);
    else
        (void)record.error().message();

    if (const auto page = decodeRecordList<T>(json)) {
        FUZZ_CHECK(json.is_array() && std::size_t(page->size()) <= json.size());
        for (const T &record : *page)
            roundTrips(record);
    } else {
        (void)page.error().description();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLogs();
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;

    decodeAs<CanvasAssignment>(json);
    decodeAs<CanvasCourse>(json);
    decodeAs<CanvasDiscussionTopic>(json);
    decodeAs<CanvasEnrollment>(json);
    decodeAs<CanvasFile>(json);
    decodeAs<CanvasInstitution>(json);
    decodeAs<CanvasModule>(json);
    decodeAs<CanvasModuleItem>(json);
    decodeAs<CanvasPage>(json);
    decodeAs<CanvasSubmission>(json);
    decodeAs<CanvasSubmissionComment>(json);
    decodeAs<CanvasTeacher>(json);
    decodeAs<CanvasTerm>(json);
    decodeAs<CanvasTokenResponse>(json);
    decodeAs<CanvasUser>(json);
    decodeAs<CompletionRequirement>(json);

    // Due dates of decoded assignments go through the date parser.
    if (const auto assignments = decodeRecordList<CanvasAssignment>(json)) {
        for (const CanvasAssignment &assignment : *assignments)
            (void)assignment.isPastDue(CanvasInstant{});
    }
    return 0;
}

// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasAPIError.h"
#include "Canvas/CanvasFailure.h"

#include <gtest/gtest.h>

namespace {

// Each factory's errorDescription is compared with a fixed English sentence. Server errors put
// their code into the text unchanged, even a negative one, so serverError(-1) reads "Server error
// (code: -1)".
TEST(ApiErrorTest, EachCaseHasItsMessage)
{
    const std::pair<CanvasAPIError, const char *> cases[] = {
        {CanvasAPIError::serverError(500), "Server error (code: 500)"},
        {CanvasAPIError::serverError(503), "Server error (code: 503)"},
        {CanvasAPIError::serverError(-1), "Server error (code: -1)"},
        {CanvasAPIError::invalidURL(), "Invalid API URL"},
        {CanvasAPIError::invalidResponse(), "Invalid response from server"},
        {CanvasAPIError::unauthorized(), "Authentication required. Please login again."},
        {CanvasAPIError::forbidden(), "You don't have permission to access this resource."},
        {CanvasAPIError::notFound(), "The requested resource was not found."},
        {CanvasAPIError::rateLimited(), "Too many requests. Please try again later."},
    };
    // The structured binding splits each pair. The message is held as a C string and converted
    // with fromUtf8 only at the comparison, so the table stays a plain literal array.
    for (const auto &[error, message] : cases)
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(message));
}

// A refused resource speaks in the school's words when it gave any; a missing resource keeps its
// own sentence.
TEST(ApiErrorTest, ARefusalShowsTheSchoolsWords)
{
    const QString words = QStringLiteral("Access denied: this course is closed. Contact the IT help desk.");
    // Case bundles a label for the trace with the error under test and the one text that both
    // errorDescription and CanvasFailure::message must produce.
    struct Case
    {
        const char *what;
        CanvasAPIError error;
        QString message;
    };
    // Forbidden with words shows exactly those words. Forbidden given nullopt falls back to its
    // fixed sentence. NotFound given words still shows its own sentence.
    const Case cases[] = {
        {"forbidden, in the school's words", CanvasAPIError::forbidden().withCanvasMessage(words), words},
        {"forbidden, without words", CanvasAPIError::forbidden().withCanvasMessage(std::nullopt),
         QStringLiteral("You don't have permission to access this resource.")},
        {"not found keeps its sentence",
         CanvasAPIError::notFound().withCanvasMessage(QStringLiteral("That page has been disabled for this course")),
         QStringLiteral("The requested resource was not found.")},
    };
    for (const Case &c : cases) {
        // All three cases run the same two checks, so the label is the only way a failure report
        // says which case broke.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error.errorDescription(), c.message);
        // Wrapping the error in a CanvasFailure must not change the text: the failure's message
        // equals the error's own description in every case.
        EXPECT_EQ(CanvasFailure(c.error).message(), c.message);
    }
    // The words never change what the error is.
    EXPECT_EQ(CanvasAPIError::forbidden().withCanvasMessage(words), CanvasAPIError::forbidden());
}

// Equality looks at the kind and, for serverError, at the code. So 500 and 502 differ, and
// serverError(404) is not notFound even though both stand for the same status.
TEST(ApiErrorTest, EqualityTakesTheCaseAndTheServerErrorCode)
{
    EXPECT_EQ(CanvasAPIError::serverError(500), CanvasAPIError::serverError(500));
    EXPECT_NE(CanvasAPIError::serverError(500), CanvasAPIError::serverError(502));
    EXPECT_EQ(CanvasAPIError::unauthorized(), CanvasAPIError::unauthorized());
    EXPECT_NE(CanvasAPIError::unauthorized(), CanvasAPIError::forbidden());
    EXPECT_NE(CanvasAPIError::serverError(404), CanvasAPIError::notFound());
}

// fromStatus gives 401, 403, 404 and 429 their named cases. Every other status in the loop,
// including 100, 302, 400 and 405, becomes a serverError carrying that same number.
TEST(ApiErrorTest, RefusedStatusesMapToTheirCases)
{
    EXPECT_EQ(CanvasAPIError::fromStatus(401), CanvasAPIError::unauthorized());
    EXPECT_EQ(CanvasAPIError::fromStatus(403), CanvasAPIError::forbidden());
    EXPECT_EQ(CanvasAPIError::fromStatus(404), CanvasAPIError::notFound());
    EXPECT_EQ(CanvasAPIError::fromStatus(429), CanvasAPIError::rateLimited());
    for (int status : {100, 302, 400, 405, 500, 503})
        EXPECT_EQ(CanvasAPIError::fromStatus(status), CanvasAPIError::serverError(status)) << status;
}

// A CanvasFailure holds one kind of error. Only the API unauthorized kind reports isUnauthorized,
// and each kind is reached through its own accessor.
TEST(ApiErrorTest, FailuresKeepWhatWentWrongAndTellUnauthorisedApart)
{
    const CanvasFailure refused(CanvasAPIError::unauthorized());
    EXPECT_TRUE(refused.isUnauthorized());
    EXPECT_EQ(refused.message(), QStringLiteral("Authentication required. Please login again."));

    const CanvasFailure transport(CanvasTransportError{QNetworkReply::ConnectionRefusedError,
                                                       QStringLiteral("Connection refused"), false});
    EXPECT_FALSE(transport.isUnauthorized());
    // ASSERT ends the test here if transportError returns null, before the next line dereferences
    // it.
    ASSERT_NE(transport.transportError(), nullptr);
    EXPECT_EQ(transport.transportError()->error, QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(transport.message(), QStringLiteral("Connection refused"));

    // The decode error carries a location inside the JSON ("[3].name") and a reason. The failure
    // hands back an equal copy and uses the decode error's own message as its text.
    const CanvasDecodeError decodeError{QStringLiteral("[3].name"), QStringLiteral("expected text")};
    const CanvasFailure decoding(decodeError);
    ASSERT_NE(decoding.decodeError(), nullptr);
    EXPECT_EQ(*decoding.decodeError(), decodeError);
    EXPECT_EQ(decoding.message(), decodeError.message());
    EXPECT_FALSE(decoding.isUnauthorized());

    // For the pagination kind, only a non-empty message is required, not any particular wording.
    EXPECT_FALSE(CanvasFailure(CanvasPaginationError::foreignNextLink).message().isEmpty());
}

} // namespace

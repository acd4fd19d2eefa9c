// The one place that decides whether a request may read the API. A cookie sign-in will extend it.
#pragma once

#include "demo-school/DemoSchoolServer.h"
#include "demo-school/Reply.h"

namespace demoschool {

enum class Credentials { accepted, missing, invalid };

Credentials checkCredentials(const RecordedRequest &request, const Options &options);
// The 401 Canvas answers for missing or invalid credentials.
Reply credentialsRefusal(Credentials credentials);

} // namespace demoschool

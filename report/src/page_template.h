// The page of report/page with its scripts and styles inlined, generated at
// build time (report/cmake/embed_page.cmake). It holds one marker,
// <!--report-data-->, where the data and audio elements go.
#pragma once

#include <cstddef>

namespace g729::report_internal {

extern const char kPageTemplate[];
extern const size_t kPageTemplateSize;

}  // namespace g729::report_internal

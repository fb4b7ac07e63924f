// The demo services of the reference report server: their names (as asked
// for from a server's factory) and their stubs (<reportdemo/reportdemo.hh>).
#pragma once

#include <reportdemo/reportdemo.hh>

namespace ReportDemo {

/// Stateless: renders a small report; any server of the kind may answer.
inline constexpr char16_t RendererService[] = u"ReportRenderer";
/// Stateful: a cursor over rows that remembers its position.
inline constexpr char16_t CursorService[] = u"RowCursor";
/// The rows a cursor reads.
inline constexpr long CursorRows = 1000;

}  // namespace ReportDemo

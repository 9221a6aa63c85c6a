/*
 * Declares the service's version text as a compile-time constant.
 */
#pragma once

namespace korvane {

inline constexpr char VersaoSistema[] = "v1.0.19.62";

}  // namespace korvane

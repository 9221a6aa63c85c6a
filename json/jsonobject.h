#pragma once
// The system's own JSON object library: everything in one include.
#include "json_datetime.h"
#include "json_guid.h"
#include "json_mapping.h"
#include "json_object.h"
#include "json_parser.h"
#include "json_text.h"
#include "json_validate.h"
#include "json_variant.h"
#include "json_writer.h"

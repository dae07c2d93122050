#pragma once

#include "rhi/render_command_records.h"
#include "rhi/render_format.h"
#include "rhi/render_interface.h"
#include "rhi/render_pipeline_records.h"
#include "rhi/render_records.h"
#include "rhi/render_window.h"

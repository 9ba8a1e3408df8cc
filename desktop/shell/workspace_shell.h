#pragma once

// Everything an editor or panel may use of the workspace, as one reference handed
// to it at construction. The workspace implements it; editors include this header
// and never the workspace or another area.

#include "desktop/shell/clip_access.h"
#include "desktop/shell/clip_command_access.h"
#include "desktop/shell/delivery_host.h"
#include "desktop/shell/edit_pipeline.h"
#include "desktop/shell/editor_panels_host.h"
#include "desktop/shell/job_control.h"
#include "desktop/shell/look.h"
#include "desktop/shell/mixer_host.h"
#include "desktop/shell/piano_roll_host.h"
#include "desktop/shell/preview_host.h"
#include "desktop/shell/rack_host.h"
#include "desktop/shell/panel_host.h"
#include "desktop/shell/refresh_target.h"
#include "desktop/shell/ruler_host.h"
#include "desktop/shell/selection.h"
#include "desktop/shell/steps_host.h"
#include "desktop/shell/take_host.h"
#include "desktop/shell/timeline_host.h"
#include "desktop/shell/tool_state.h"
#include "desktop/shell/track_list_host.h"
#include "desktop/shell/workflow_host.h"

namespace velmora::desktop {

class WorkspaceShell : public EditPipeline,
                       public JobControl,
                       public SelectionAccess,
                       public ToolAccess,
                       public RefreshTarget,
                       public Look,
                       public StepsHost,
                       public ClipAccess,
                       public TimelineHost,
                       public MixerHost,
                       public PianoRollHost,
                       public PanelHost,
                       public ClipCommandAccess,
                       public RackHost,
                       public RulerHost,
                       public TrackListHost,
                       public DeliveryHost,
                       public EditorPanelsHost,
                       public TakeHost,
                       public PreviewHost,
                       public WorkflowHost {
public:
    ~WorkspaceShell() override = default;
};

} // namespace velmora::desktop

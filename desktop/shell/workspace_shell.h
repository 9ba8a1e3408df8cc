/*
 * Joins the separate shell interfaces into one abstract type, adding no operations of its own.
 * Code that holds a WorkspaceShell reference can call any public member of these interfaces, or
 * pass the reference on where just one of them is wanted. A change to one of the included headers
 * reaches whatever includes this one.
 */
#pragma once

// Everything an editor or panel may use of the workspace, as one reference handed
// to it at construction. The workspace implements it; editors include this header
// and never the workspace or another area.

#include "desktop/shell/interfaces/clip_access.h"
#include "desktop/shell/interfaces/clip_command_access.h"
#include "desktop/shell/interfaces/delivery_host.h"
#include "desktop/shell/interfaces/edit_pipeline.h"
#include "desktop/shell/interfaces/editor_panels_host.h"
#include "desktop/shell/interfaces/job_control.h"
#include "desktop/shell/interfaces/look.h"
#include "desktop/shell/interfaces/mixer_host.h"
#include "desktop/shell/interfaces/piano_roll_host.h"
#include "desktop/shell/interfaces/preview_host.h"
#include "desktop/shell/interfaces/rack_host.h"
#include "desktop/shell/interfaces/panel_host.h"
#include "desktop/shell/interfaces/refresh_target.h"
#include "desktop/shell/interfaces/ruler_host.h"
#include "desktop/shell/interfaces/selection.h"
#include "desktop/shell/interfaces/steps_host.h"
#include "desktop/shell/interfaces/take_host.h"
#include "desktop/shell/interfaces/timeline_host.h"
#include "desktop/shell/interfaces/tool_state.h"
#include "desktop/shell/interfaces/track_list_host.h"
#include "desktop/shell/interfaces/workflow_host.h"

namespace velmora::desktop {

// The bases are inherited without virtual, so a member name declared in two of them becomes
// ambiguous when called through this class, even with different parameters. Bases are constructed
// in the order listed and destroyed in reverse.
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
    // The override compiles only while at least one base has a virtual destructor.
    ~WorkspaceShell() override = default;
};

} // namespace velmora::desktop

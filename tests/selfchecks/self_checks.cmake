# One CTest entry per self-check switch of the Velmora program (label
# "selfcheck"), each run by run_switch.cmake in its own scratch folder.
#
# velmora_add_self_check(<name> ARGS <arguments...> EXIT <code>
#                        [FIRST <line>] [LAST <line>] [STDERR <line>] [STDERR_LAST <line>] [FAULT <id>]
#                        [LINES <every output line...>] [ENV <VARIABLE=value...>] [TIMEOUT <s>])
function(velmora_add_self_check name)
    cmake_parse_arguments(ARG "" "EXIT;FIRST;LAST;STDERR;STDERR_LAST;FAULT;TIMEOUT" "ARGS;LINES;ENV" ${ARGN})
    string(REPLACE ";" "|" arguments "${ARG_ARGS}")
    set(definitions
        "-DPROGRAM=$<TARGET_FILE:Velmora>"
        "-DWORK=${PROJECT_BINARY_DIR}/selfcheck_runs/${name}"
        "-DARGS=${arguments}"
        "-DEXPECT_EXIT=${ARG_EXIT}")
    foreach(option FIRST LAST STDERR STDERR_LAST FAULT)
        if(DEFINED ARG_${option})
            set(key ${option})
            if(option STREQUAL "FIRST" OR option STREQUAL "LAST" OR option STREQUAL "STDERR" OR option STREQUAL "STDERR_LAST")
                set(key ${option}_LINE)
            endif()
            list(APPEND definitions "-D${key}=${ARG_${option}}")
        endif()
    endforeach()
    foreach(option LINES ENV)
        if(DEFINED ARG_${option})
            string(REPLACE ";" "|" joined "${ARG_${option}}")
            list(APPEND definitions "-D${option}=${joined}")
        endif()
    endforeach()
    if(NOT DEFINED ARG_TIMEOUT)
        set(ARG_TIMEOUT 400)
    endif()
    # The program gets most of the entry's time; the rest is for the display and the checks.
    math(EXPR program_timeout "${ARG_TIMEOUT} * 3 / 4")
    list(APPEND definitions "-DPROGRAM_TIMEOUT=${program_timeout}")
    add_test(NAME SelfCheck.${name}
        COMMAND "${CMAKE_COMMAND}" ${definitions} -P "${PROJECT_SOURCE_DIR}/tests/selfchecks/run_switch.cmake")
    # The display scripts/test hands each test; without one, run_switch.cmake starts its own.
    set_tests_properties(SelfCheck.${name} PROPERTIES LABELS selfcheck TIMEOUT ${ARG_TIMEOUT} RESOURCE_GROUPS "display:1")
endfunction()

# The scanner beside the program inspects the fixtures' modules.
add_dependencies(velmora_tests_app velmora_plugin_scanner)
set(fixtures "${PROJECT_BINARY_DIR}/test_plugins")

# The smoke test prints every progress line of the rows built so far, in order; each
# check that joins the sequence adds its lines here. A fault run starts at the faulted
# row, so it costs only that row, and always ends with exit 1.
set(home_passed "Home checks passed: recent projects open from Home and File > Open recent, saving and opening list them, moved projects are safe, the list keeps twelve and survives damage, the studio panel and template previews are real, and the layout fits 700 to 1920 pixels.")
# The producer check's line ends with its rendered peak, which the same build always reproduces.
set(producer_passed "Steps producer workflow passed: all seven editing views and overview; mouse beat entry, velocity, row fill, duplicate/copy/paste, used rows, compact layout, Sound/Piano, row mute/solo, schema-13 Save/Save As, and 16-second stereo WAV. Peak 0.425972. Shared UI and offline DSP; hardware input and OS not exercised.")
set(piano_timeline_passed "Piano and timeline workflow: double-click open, Ctrl+D growth, edge widening, playhead, ruler, Pattern and Song length, linked copies, 3/4.")
set(sixty_bar_passed "Sixty-bar beat: drums, bass and keys drawn, grown past four bars, repeated to bar 60, intro and breakdown, a variation, a lead started on an empty track and moved to the hook, Fit song, sound at bar 57, Save and Open, stereo WAV export, stems, MIDI export, Freeze and Unfreeze, Bounce to project with Undo, A minor with notes drawn in key, Snap to Scale and Detect key, Quantize of a selection and a whole pattern, a velocity ramp, stem drag and Random Velocity, a tempo map with audio and MIDI export, a soloed loop-range export, and the same song taken to 1,000 bars with drums heard at bars 501 and 997 and a note drawn after bar 1,000 that grows the song and plays passed.")
# The recording workflow check's lines, alone and as row 8 of the smoke test.
set(recording_workflow_lines
    "Recording workflow: portable archive paths"
    "Recording workflow: mixed inputs, count-in and cancelled publication"
    "Recording workflow: completed count-in graph loss and exact retained MIDI prefix"
    "Recording workflow: clean comp refresh and preserved stale draft"
    "Recording workflow: failed recovery save, retry and restored MIDI routing"
    "Recording workflow: empty failed take and restored MIDI routing"
    "Recording workflow: single punch"
    "Recording workflow: two linked loop passes with punch"
    "Take action checks passed: actual Audition/Stop Preview clicks, prior loop/position, original destinations after reordering, private preview, cancellation/stale rejection, whole/phrase selection and paired Undo/Redo."
    "Legacy take editor checks passed: private normalization, original audio/MIDI destinations, actual Apply, retained sources and paired Undo/Redo."
    "Recording workflow: three full audio loop passes and comp selection"
    "Recording coordinator passed: synthetic mixed mono/stereo/MIDI, silent armed audio, count-in cancel/retry retirement, cancelled publication retention, paired archive reopen and one Undo/Redo."
    "Punch/loop and comp workflow passed: automatic punch-out, complete linked loop passes, held MIDI notes, earlier audio/MIDI comp application, cancellation, retained sources and paired Undo/Redo."
    "Recovery and comp regressions passed: failed archive retry, retained originals, MIDI route restoration, clean Solo refresh, preserved stale drafts, three full four-bar passes through Setup, comp selection and archive reopen.")
velmora_add_self_check(SmokeTest ARGS --smoke-test EXIT 0 TIMEOUT 900
    LINES "Starting Velmora desktop smoke test."
          "Checking timeline/mixer Record arm controls and accessibility."
          "Checking Piano actions and floating dialogs."
          "Checking right-click empty MIDI clips on the timeline."
          "Right-click empty MIDI clips: menu, lengths, gaps, song growth, drums, locks and Undo."
          "Checking the piano roll and timeline workflow."
          "${piano_timeline_passed}"
          "${sixty_bar_passed}"
          "Checking keyboard, copying and monitoring."
          "Checking timeline gestures and duplication."
          "${home_passed}"
          "Checking compact automation and project headings."
          "Checking linked recording, retained takes and paired Undo."
          ${recording_workflow_lines}
          "Checking audio delivery options and MP3 presets."
          "Checking the Rack: steps, mixing, editors and new tracks."
          "${producer_passed}"
          "Checking Home, workspace layout and project operations."
          "Velmora desktop smoke test passed.")
velmora_add_self_check(SmokeTestReportsABrokenRecoveryCopy ARGS --smoke-test EXIT 1 FAULT launch-recovery
    LINES "Starting Velmora desktop smoke test."
    STDERR "The previous recovery copy was not kept under a new name.")
velmora_add_self_check(SmokeTestReportsAnInvalidQuickRecordingRate ARGS --smoke-test EXIT 1 FAULT quick.valid-rate
    LINES "Starting Velmora desktop smoke test."
    STDERR "Quick recording accepted an invalid input rate before preparing its WAV.")
velmora_add_self_check(SmokeTestStartsAtTheFaultedHomeRow ARGS --smoke-test EXIT 1 FAULT home.foreign-title
    LINES "Starting Velmora desktop smoke test." "Checking timeline gestures and duplication."
    STDERR "The main window names another product: Open the Channel rack")
velmora_add_self_check(SmokeTestStartsAtTheFaultedRackRow ARGS --smoke-test EXIT 1 FAULT rack.skip-undo
    LINES "Starting Velmora desktop smoke test." "Checking the Rack: steps, mixing, editors and new tracks."
    STDERR "Rack: Undo did not restore the removed hit.")
velmora_add_self_check(SmokeTestStartsAtTheFaultedDrumRow ARGS --smoke-test EXIT 1 FAULT drum.first-placement
    LINES "Starting Velmora desktop smoke test."
    STDERR "Opening a drum row in Piano changed its source/placement or hid the requested pitch.")

# Home's dates are local midnights, so the check passes in any time zone.
foreach(zone IN ITEMS America/New_York UTC)
    string(REPLACE "/" "_" zone_name "${zone}")
    velmora_add_self_check(HomeTest_${zone_name} ARGS --home-test EXIT 0 ENV "TZ=${zone}" LINES "${home_passed}")
endforeach()
set(home_faults
    "home.yesterday-minus-one|Yesterday is not shown as Yesterday."
    "home.newer-list-version-1|A recent list from a later Velmora was overwritten."
    "home.stuck-job|Home preparation timed out."
    "home.foreign-title|The main window names another product: Open the Channel rack")
foreach(entry IN LISTS home_faults)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fault)
    list(GET parts 1 sentence)
    string(REPLACE "home." "" fault_name "${fault}")
    string(REPLACE "-" "_" fault_name "${fault_name}")
    velmora_add_self_check(HomeTestFault_${fault_name} ARGS --home-test EXIT 1 FAULT ${fault} STDERR "${sentence}")
endforeach()

velmora_add_self_check(StepsTest ARGS --steps-test EXIT 0 LINES "${producer_passed}" "Velmora focused editor checks passed.")
velmora_add_self_check(StepsTestRefusesASharedWorkspace ARGS --steps-test EXIT 1 FAULT steps.shared-workspace
    STDERR "Steps smoke checks must use an isolated test workspace.")
velmora_add_self_check(StepsTestReportsASkippedMute ARGS --steps-test EXIT 1 FAULT producer.mute-seven
    STDERR "Row mute/solo operations did not each produce one track revision and Undo entry.")
velmora_add_self_check(StepsTestReportsAShortRender ARGS --steps-test EXIT 1 FAULT producer.short-render
    STDERR "The eight-bar 120 BPM beat rendered with an incorrect duration.")
velmora_add_self_check(StepsTestReportsTheWrongDrumPlacement ARGS --steps-test EXIT 1 FAULT drum.first-placement
    STDERR "Opening a drum row in Piano changed its source/placement or hid the requested pitch.")
velmora_add_self_check(SoundTest ARGS --sound-test EXIT 0 LINES "Velmora focused editor checks passed.")
velmora_add_self_check(SoundTestReportsASkippedRevert ARGS --sound-test EXIT 1 FAULT sound.skip-revert
    STDERR "Reverting Sound did not restore the imported pad's original pitch.")
velmora_add_self_check(SmokeTestStartsAtThePanelChecks ARGS --smoke-test EXIT 1 FAULT tempo.trim-skipped
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR "A changed source range retained an unrelated tempo draft.")

velmora_add_self_check(RecordingPanelsTest ARGS --recording-panels-test EXIT 0 TIMEOUT 40
    LINES "Velmora recording workflow smoke test passed.")
velmora_add_self_check(RecordingPanelsTestWithTheSmokeSwitchRunsOnlyThePanels
    ARGS --recording-panels-test --recording-smoke-test EXIT 0 TIMEOUT 40
    LINES "Velmora recording workflow smoke test passed.")
set(panel_faults
    "panels.crossfade-2ms|Recording panel check: The panel did not create the requested source-rate crossfades."
    "panels.off-thread|Recording panel check: Panel checks must run on the message thread."
    "panels.missing-pass|Recording panel check: A missing linked pass can be selected."
    "panels.uppercase-id|Recording UUID must use lowercase hexadecimal."
    "panels.recovered-comp|Recording panel check: Recovered default choices were changed before applying.")
foreach(entry IN LISTS panel_faults)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fault)
    list(GET parts 1 sentence)
    string(REPLACE "panels." "" fault_name "${fault}")
    string(REPLACE "-" "_" fault_name "${fault_name}")
    velmora_add_self_check(RecordingPanelsTestFault_${fault_name} ARGS --recording-panels-test EXIT 1 FAULT ${fault}
        STDERR "${sentence}")
endforeach()

# The recording switch runs every phase of the workflow check, then its summary.
velmora_add_self_check(RecordingSmokeTestPasses ARGS --recording-smoke-test EXIT 0 TIMEOUT 180
    LINES ${recording_workflow_lines} "Velmora recording workflow smoke test passed.")
velmora_add_self_check(RecordingSmokeTestReportsAReplacedArchiveFile ARGS --recording-smoke-test EXIT 1
    FAULT workflow.occupied-newline
    STDERR "Archive creation replaced an unrelated file occupying its folder.")
velmora_add_self_check(RecordingSmokeTestReportsASurvivingPreview ARGS --recording-smoke-test EXIT 1
    FAULT browser.skip-outside-edit STDERR "A queued preview survived a project edit.")
velmora_add_self_check(RecordingSmokeTestReportsAnInvalidQuickRecordingRate ARGS --recording-smoke-test EXIT 1
    FAULT quick.valid-rate STDERR "Quick recording accepted an invalid input rate before preparing its WAV.")

velmora_add_self_check(PluginIntegrationNeedsBothFixtures ARGS --plugin-integration-test only-a-synth EXIT 1
    STDERR "The plug-in integration check requires explicit synth and effect fixture paths.")
velmora_add_self_check(PluginIntegrationRefusesAnEffectAsTheSynth
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Effect.vst3" "${fixtures}/Velmora Test Effect.vst3"
    EXIT 1 STDERR "Velmora Test Effect is not a MIDI instrument.")
velmora_add_self_check(PluginIntegrationRefusesAnInstrumentAsTheEffect
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Synth.vst3" "${fixtures}/Velmora Test Synth.vst3"
    EXIT 1 STDERR "Velmora Test Synth is an instrument.")

# The timeline gesture check's wait names both flags when a panel refresh never comes.
velmora_add_self_check(SmokeTestReportsAPanelRefreshThatNeverComes ARGS --smoke-test EXIT 1
    FAULT gesture.pending-refresh
    LINES "Starting Velmora desktop smoke test." "Checking timeline gestures and duplication."
    STDERR "Timeline test preparation timed out (busy=0, refreshingPanels=1).")
velmora_add_self_check(SmokeTestReportsAHeadingThatIsNotComposed ARGS --smoke-test EXIT 1
    FAULT automation.decomposed-heading
    LINES "Starting Velmora desktop smoke test." "Checking compact automation and project headings."
    STDERR "The Rack did not follow the saved filename or changed musical title metadata.")
# The export options row: each fault starts the run at row 9 and ends it there.
set(export_faults
    "export.mp3-no-notify|MP3 options failed their default bitrate or 96 kHz transition."
    "export.stem-folder-exists|A second stem export did not get its own folder."
    "export.empty-clip-notes|An empty clip stretched the end of the music.")
foreach(entry IN LISTS export_faults)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fault)
    list(GET parts 1 sentence)
    string(REPLACE "export." "" fault_name "${fault}")
    string(REPLACE "-" "_" fault_name "${fault_name}")
    velmora_add_self_check(SmokeTestExportFault_${fault_name} ARGS --smoke-test EXIT 1 FAULT ${fault}
        LINES "Starting Velmora desktop smoke test." "Checking audio delivery options and MP3 presets."
        STDERR "${sentence}")
endforeach()
# The Browser's loop preview check runs in the workflow switch, after recent MIDI.
velmora_add_self_check(WorkflowSmokeTestReportsASilentLoopSource ARGS --workflow-smoke-test EXIT 1
    FAULT loop-preview.silent-source STDERR "Original file did not reach the shared output.")
velmora_add_self_check(WorkflowSmokeTestReportsALoopWithoutATempo ARGS --workflow-smoke-test EXIT 1
    FAULT loop-preview.no-clicks STDERR "The actual loop detector did not present its 120 BPM suggestion for review.")
velmora_add_self_check(SmokeTestReportsARightClickInTheRuler ARGS --smoke-test EXIT 1
    FAULT emptyclip.ruler-click
    LINES "Starting Velmora desktop smoke test." "Checking right-click empty MIDI clips on the timeline."
    STDERR "Empty MIDI clip check: right-clicking empty space in a MIDI lane did not offer a new clip there.")
velmora_add_self_check(SmokeTestReportsALeftoverDialog ARGS --smoke-test EXIT 1
    FAULT pianoactions.leftover-dialog
    LINES "Starting Velmora desktop smoke test." "Checking Piano actions and floating dialogs."
    STDERR "A previous dialog remained open before Random Velocity.")
velmora_add_self_check(SmokeTestReportsSnapToScaleEndingOnAnotherPattern ARGS --smoke-test EXIT 1
    FAULT pianoactions.other-pattern
    LINES "Starting Velmora desktop smoke test." "Checking Piano actions and floating dialogs."
    STDERR "Snap to Scale changed an unselected/locked note or expression.")
# The producer sixty-bar beat (smoke row 4): each fault spoils the beat it names.
set(sixty_bar_faults
    "sixty.bass-four-bars|Sixty-bar beat: drawing the bass past bar 4 did not lengthen its pattern and clip to eight bars."
    "sixty.export-under-file|Sixty-bar beat: could not create a folder to export into."
    "sixty.drum-31|Sixty-bar beat: the drum beat did not land as 32 hits in four bars.")
foreach(entry IN LISTS sixty_bar_faults)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fault)
    list(GET parts 1 sentence)
    string(REPLACE "sixty." "" fault_name "${fault}")
    string(REPLACE "-" "_" fault_name "${fault_name}")
    velmora_add_self_check(SmokeTestSixtyBarFault_${fault_name} ARGS --smoke-test EXIT 1 FAULT ${fault} TIMEOUT 240
        LINES "Starting Velmora desktop smoke test." "Checking the piano roll and timeline workflow."
              "${piano_timeline_passed}"
        STDERR "${sentence}")
endforeach()
# The fixture workspace's groups of the smoke test (rows 16-24); their faults start at row 15.
velmora_add_self_check(SmokeTestReportsAClipJoinAcrossAGap ARGS --smoke-test EXIT 1 FAULT group.join-gap
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR "Join menu did not join the selected MIDI clips.")
velmora_add_self_check(SmokeTestReportsAMissedWindowsStateChange ARGS --smoke-test EXIT 1 FAULT group.conflict-untouched
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR "Windows conflict detection missed a row-state-only file change.")
# The open song after a save that ran during an edit is compared whole, not by its title.
velmora_add_self_check(SmokeTestReportsASaveThatChangedTheNewerEdit ARGS --smoke-test EXIT 1
    FAULT group.save-touched-song
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR "Save discarded newer changes or continued a destructive transition.")
velmora_add_self_check(SmokeTestReportsSilentClosingPlayback ARGS --smoke-test EXIT 1 FAULT closing.no-notes
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR "Desktop playback was silent.")
velmora_add_self_check(SmokeTestReportsAnUnwritableReviewFolder ARGS --smoke-test EXIT 1 FAULT images.read-only
    ENV "VELMORA_REVIEW_OUTPUT=${PROJECT_BINARY_DIR}/selfcheck_runs/SmokeTestReportsAnUnwritableReviewFolder/review"
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR "Could not write a UI review image.")
# The mixed selection and loop ruler checks of row 6: each fault starts the run there.
velmora_add_self_check(SmokeTestReportsAShiftClickThatLostItsShift ARGS --smoke-test EXIT 1
    FAULT selection.shift-lost
    LINES "Starting Velmora desktop smoke test." "Checking timeline gestures and duplication."
    STDERR "Shift-click lost a different track or confused matching audio/MIDI clip IDs.")
# A selecting click that edited the song is caught against the fixture itself.
velmora_add_self_check(SmokeTestReportsASelectingClickThatEditedTheSong ARGS --smoke-test EXIT 1
    FAULT selection.click-edits
    LINES "Starting Velmora desktop smoke test." "Checking timeline gestures and duplication."
    STDERR "Shift-click with Split/Erase active modified a clip while extending the group selection.")
velmora_add_self_check(SmokeTestReportsALoopDragWithoutAlt ARGS --smoke-test EXIT 1
    FAULT loop.no-alt
    LINES "Starting Velmora desktop smoke test." "Checking timeline gestures and duplication."
    STDERR "Alt loop drag did not bypass snap.")
velmora_add_self_check(SmokeTestReportsUnwritableLoopImages ARGS --smoke-test EXIT 1
    FAULT loop.read-only-images
    ENV "VELMORA_REVIEW_OUTPUT=${PROJECT_BINARY_DIR}/selfcheck_runs/SmokeTestReportsUnwritableLoopImages/review"
    LINES "Starting Velmora desktop smoke test." "Checking timeline gestures and duplication."
    STDERR "Could not write a loop review image.")
# The record-arm row gathers every failed inspection into one text; its first line names
# the track list in the dark pass.
velmora_add_self_check(SmokeTestReportsARecordArmButtonThatIsNotFound ARGS --smoke-test EXIT 1
    FAULT arm.lookup-space
    LINES "Starting Velmora desktop smoke test." "Checking timeline/mixer Record arm controls and accessibility."
    STDERR "Timeline Dark: actual Record arm control was not found.")
# The integrated plug-in workflow: its loop stages print measured figures, so the run
# is held to its exit code and its last line; the faults spoil the control audio thread.
velmora_add_self_check(PluginIntegrationTest
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Synth.vst3" "${fixtures}/Velmora Test Effect.vst3"
    EXIT 0 LAST "Velmora in-process plug-in workflow checks passed." TIMEOUT 180)
velmora_add_self_check(PluginIntegrationRefusesSwappedFixtures
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Effect.vst3" "${fixtures}/Velmora Test Synth.vst3"
    EXIT 1 STDERR "Velmora Test Effect is not a MIDI instrument.")
set(plugin_faults
    "plugins.stall|Six-track looped playback stopped, went silent or failed to wrap repeatedly."
    "plugins.nan-block|Looped playback emitted nonfinite audio.")
foreach(entry IN LISTS plugin_faults)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fault)
    list(GET parts 1 sentence)
    string(REPLACE "plugins." "" fault_name "${fault}")
    string(REPLACE "-" "_" fault_name "${fault_name}")
    velmora_add_self_check(PluginIntegrationFault_${fault_name}
        ARGS --plugin-integration-test "${fixtures}/Velmora Test Synth.vst3" "${fixtures}/Velmora Test Effect.vst3"
        EXIT 1 FAULT ${fault} STDERR "${sentence}" TIMEOUT 120)
endforeach()
# The opening of the master effect's editor refuses a slot the channel does not have,
# and its sentence is the one the check ends with.
velmora_add_self_check(PluginIntegrationEndsWithTheEditorOpeningsRefusal
    ARGS --plugin-integration-test "${fixtures}/Velmora Test Synth.vst3" "${fixtures}/Velmora Test Effect.vst3"
    EXIT 1 FAULT plugins.master-slot-missing STDERR_LAST "This plug-in is bypassed, missing, or has no active editor."
    TIMEOUT 120)
# The recording workflow's linked capture and recovery phases report their faults at their
# place; the stuck wait gives up after its 20-second limit with the take's state.
velmora_add_self_check(RecordingSmokeTestReportsADroppedPrefixNote ARGS --recording-smoke-test EXIT 1
    FAULT workflow.drop-prefix-note
    LINES "Recording workflow: portable archive paths"
          "Recording workflow: mixed inputs, count-in and cancelled publication"
          "Recording workflow: completed count-in graph loss and exact retained MIDI prefix"
    STDERR "Graph loss after count-in discarded the captured MIDI prefix.")
velmora_add_self_check(RecordingSmokeTestReportsAStuckCaptureWithItsState ARGS --recording-smoke-test EXIT 1
    FAULT workflow.never-capture TIMEOUT 60
    LAST "Recording workflow: mixed inputs, count-in and cancelled publication"
    STDERR "Coordinator did not prepare its linked capture. Status: Recording 1 MIDI + 2 audio tracks | single take, stops at bar 5 (song end) - Stop to finish$<SEMICOLON> phase=2$<SEMICOLON> failure=$<SEMICOLON> worker=$<SEMICOLON> audio=$<SEMICOLON> callback=0$<SEMICOLON> writer=0$<SEMICOLON> midiFinished=0")
# The piano and timeline workflow (smoke row 4, before the sixty-bar beat).
velmora_add_self_check(SmokeTestReportsAClipOpenedBySingleClick ARGS --smoke-test EXIT 1
    FAULT pianotimeline.single-click
    LINES "Starting Velmora desktop smoke test." "Checking the piano roll and timeline workflow."
    STDERR "Piano and timeline workflow: double-clicking a MIDI clip did not open it in the Piano roll.")
velmora_add_self_check(SmokeTestReportsAThreeFourSectionThreeBarsEarly ARGS --smoke-test EXIT 1
    FAULT pianotimeline.early-three-four
    LINES "Starting Velmora desktop smoke test." "Checking the piano roll and timeline workflow."
    STDERR "Piano and timeline workflow: the 3/4 fixture did not start at bar 29.")
# The workflow check: folders and Undo History, folder rows, recent MIDI, groove menus,
# live preset capture and a shutdown during a job. Its faults spoil its own fixture or
# storage at the step that must report them. A misnamed second track leaves the synthetic
# input's route to "Played keys" without a destination, which the live engine refuses.
set(workflow_passed "Workflow UI passed: accessible folder controls, hidden take rows, stale actions, original-destination recent MIDI, exact input clock, duplicate guard, cancellation/retry, separate portable recovery and safe worker shutdown.")
velmora_add_self_check(WorkflowSmokeTest ARGS --workflow-smoke-test EXIT 0 TIMEOUT 180
    LINES "${workflow_passed}" "Velmora workflow upgrade checks passed.")
set(workflow_faults
    "workflow.played-key|The MIDI destination is unavailable."
    "workflow.archive-ok|Failed recovery archive published MIDI or dropped the retained original."
    "shutdown.no-persistence|Shutdown regression lacks persistence service.")
foreach(entry IN LISTS workflow_faults)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fault)
    list(GET parts 1 sentence)
    string(REGEX REPLACE "[.-]" "_" fault_name "${fault}")
    velmora_add_self_check(WorkflowSmokeTestFault_${fault_name} ARGS --workflow-smoke-test
        EXIT 1 FAULT ${fault} STDERR "${sentence}" TIMEOUT 180)
endforeach()
# The groove stage builds its audio fixture only when the audio steps begin, so the
# MIDI steps' failures come first; a close button that closes nothing is reported.
velmora_add_self_check(WorkflowSmokeTestReportsARefusedAudioGrooveFixture ARGS --workflow-smoke-test EXIT 1
    FAULT groove.short-end-marker STDERR_LAST "Warp endpoints must match the retained source range." TIMEOUT 180)
velmora_add_self_check(WorkflowSmokeTestReportsAGrooveEditorThatStaysOpen ARGS --workflow-smoke-test EXIT 1
    FAULT groove.dead-close STDERR_LAST "The Groove editor window did not close." TIMEOUT 180)
velmora_add_self_check(WorkflowSmokeTestReportsTheMidiGrooveStepsBeforeTheAudioFixture ARGS --workflow-smoke-test
    EXIT 1 FAULT "groove.short-end-marker,groove.dead-close" STDERR_LAST "The Groove editor window did not close."
    TIMEOUT 180)
# The take checks open the take editor and choose takes themselves: a refusal ends the
# check as it is, after no sentence of the check's own.
velmora_add_self_check(RecordingSmokeTestPassesOnTheTakeEditorsRefusal ARGS --recording-smoke-test EXIT 1
    FAULT legacy.project-without-takes TIMEOUT 180
    STDERR_LAST "Record an armed track to create takes, or open a complete project with matching recording state.")
velmora_add_self_check(RecordingSmokeTestPassesOnATakeChoiceRefusedWhilePreparing ARGS --recording-smoke-test
    EXIT 1 FAULT takes.use-while-preparing TIMEOUT 180
    STDERR_LAST "Finish the current edit or recording before choosing a take.")
# Each phase that opens the take editor hands its refusal on as it is: the take action
# checks, the comp close and reopen, the stale-draft reopening and the three passes.
velmora_add_self_check(RecordingSmokeTestTakeActionsPassOnTheTakeEditorsRefusal ARGS --recording-smoke-test
    EXIT 1 FAULT takes.editor-without-takes TIMEOUT 180 LAST "Recording workflow: two linked loop passes with punch"
    STDERR_LAST "Record an armed track to create takes, or open a complete project with matching recording state.")
velmora_add_self_check(RecordingSmokeTestCompCloseReopenPassesOnTheTakeEditorsRefusal ARGS --recording-smoke-test
    EXIT 1 FAULT comp.editor-without-takes TIMEOUT 180 LAST "Recording workflow: two linked loop passes with punch"
    STDERR_LAST "Record an armed track to create takes, or open a complete project with matching recording state.")
velmora_add_self_check(RecordingSmokeTestStaleDraftReopeningPassesOnTheTakeEditorsRefusal ARGS --recording-smoke-test
    EXIT 1 FAULT recovery.reopen-without-takes TIMEOUT 180
    LAST "Recording workflow: clean comp refresh and preserved stale draft" STDERR_LAST "Record an armed track to create takes, or open a complete project with matching recording state.")
velmora_add_self_check(RecordingSmokeTestThreePassesPassOnTheTakeEditorsRefusal ARGS --recording-smoke-test
    EXIT 1 FAULT passes.editor-without-takes TIMEOUT 180
    LAST "Recording workflow: three full audio loop passes and comp selection" STDERR_LAST "Record an armed track to create takes, or open a complete project with matching recording state.")
# A factory preview whose tick refuses it fails with the preview step's sentence, on the
# fixture workspace and in the shortcuts check's preview lifetime.
velmora_add_self_check(SmokeTestReportsARefusedShortcutsPreview ARGS --smoke-test EXIT 1
    FAULT shortcuts.preview-past-deadline
    LINES "Starting Velmora desktop smoke test." "Checking keyboard, copying and monitoring."
    STDERR_LAST "Factory preview failed to prepare.")
velmora_add_self_check(SmokeTestReportsARefusedFactoryPreview ARGS --smoke-test EXIT 1 FAULT preview.past-deadline
    LINES "Starting Velmora desktop smoke test." "Checking Home, workspace layout and project operations."
    STDERR_LAST "Factory sound preview changed the project or failed to start.")
# The punch, loop and three-pass phases report their faults at their place: a take allowed
# one more pass than the check feeds never finishes by itself, and a planted separate loop
# switch in Recording Setup is found by name.
velmora_add_self_check(RecordingSmokeTestReportsAPassLimitAboveTheFedPasses ARGS --recording-smoke-test EXIT 1
    FAULT workflow.pass-limit-plus-one
    LAST "Recording workflow: two linked loop passes with punch"
    STDERR "Punch-out or the loop pass limit failed to finish capture independently of playback.")
velmora_add_self_check(RecordingSmokeTestReportsASeparateLoopSwitch ARGS --recording-smoke-test EXIT 1
    FAULT workflow.keep-loop-switch
    LAST "Recording workflow: three full audio loop passes and comp selection"
    STDERR "Recording Setup still exposes a separate loop switch.")
# The editing shortcuts check reports a spoiled fixture at its step, and a worker that
# never finishes once its wait passes ten seconds.
velmora_add_self_check(SmokeTestReportsAnUnlockedShortcutsFixtureNote ARGS --smoke-test EXIT 1
    FAULT shortcuts.unlocked-third
    LINES "Starting Velmora desktop smoke test." "Checking keyboard, copying and monitoring."
    STDERR "Piano D did not switch to Draw, or its pencil, move, resize and locked cursors are wrong.")
velmora_add_self_check(SmokeTestReportsAStuckShortcutsWorker ARGS --smoke-test EXIT 1
    FAULT shortcuts.stuck-worker TIMEOUT 60
    LINES "Starting Velmora desktop smoke test." "Checking keyboard, copying and monitoring."
    STDERR "Feedback regression worker timed out.")
velmora_add_self_check(SmokeTestReportsFourStackedTracks ARGS --smoke-test EXIT 1
    FAULT shortcuts.four-tracks
    LINES "Starting Velmora desktop smoke test." "Checking keyboard, copying and monitoring."
    STDERR "The hidden-clip repair check needs five instrument tracks.")
velmora_add_self_check(SmokeTestReportsASilentKeyAudition ARGS --smoke-test EXIT 1
    FAULT shortcuts.silent-audition
    LINES "Starting Velmora desktop smoke test." "Checking keyboard, copying and monitoring."
    STDERR "Side piano keys did not sound while stopped or edited the project.")

#include "engine/filter_plugin.h"

#include "engine/pipeline.h"

// Each reads the pipeline pointer once: it may be cleared between two reads.
//
// The pipeline's dynamic type is not checked at these calls in sanitizer
// builds: the check needs the pipeline's type information, which lives with
// its implementation, and the filters must link without it (tests, tools).
#define MZ_PIPELINE_CALL __attribute__((no_sanitize("vptr")))

MZ_PIPELINE_CALL void gFilterPlugin::GetImageSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (gPipeLine* pipeLine = gGetPipeLine()) pipeLine->GetImageSize(width, height);
}

void gFilterPlugin::Filter(gImage*, wxRect) {}

void gFilterPlugin::SetEnabled(bool on) {
  if (on == enabled) return;
  enabled = on;
  Invalidate();
}

void gFilterPlugin::SetPreviewMode(bool) {}

MZ_PIPELINE_CALL bool gFilterPlugin::IsPreviewMode() {
  gPipeLine* pipeLine = gGetPipeLine();
  return pipeLine ? pipeLine->IsPreviewMode() : false;
}

MZ_PIPELINE_CALL void gFilterPlugin::Invalidate() {
  if (gPipeLine* pipeLine = gGetPipeLine()) pipeLine->Invalidate();
}

MZ_PIPELINE_CALL float gFilterPlugin::GetZoom() {
  gPipeLine* pipeLine = gGetPipeLine();
  return pipeLine ? pipeLine->GetZoom() : 1.0f;
}

MZ_PIPELINE_CALL bool gFilterPlugin::GetExtraOption() {
  gPipeLine* pipeLine = gGetPipeLine();
  return pipeLine ? pipeLine->GetExtraOption() : false;
}

MZ_PIPELINE_CALL bool gFilterPlugin::IsSplitView() {
  gPipeLine* pipeLine = gGetPipeLine();
  return pipeLine ? pipeLine->IsSplitView() : false;
}

MZ_PIPELINE_CALL bool gFilterPlugin::IsDirty() {
  gPipeLine* pipeLine = gGetPipeLine();
  return pipeLine ? pipeLine->IsDirty() : false;
}

MZ_PIPELINE_CALL wxRect gFilterPlugin::GetVisibleRect() {
  gPipeLine* pipeLine = gGetPipeLine();
  return pipeLine ? pipeLine->GetVisibleRect() : wxRect(0, 0, 0, 0);
}

void gFilterPlugin::OnExtraOption(bool) {}

void gFilterPlugin::OnPreviewEnabled(bool) {}

void gFilterPlugin::OnSplitView(bool) {}

void gFilterPlugin::OnViewChanged(float, wxSize) {}

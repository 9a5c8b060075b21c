// Every render pipeline and stream-data class of the module registers here.
// The order of initialisation across files is open in C++, while within one
// file it is the order of definition: the records are therefore defined in
// this one file, in the order of the tables, and their constructors enter
// them in the pipeline or stream table as the module loads.
//
//   order  table     name               class
//   1      pipeline  "GenericPipeline"  cRenderPipeline
//   2      stream    "GenericRSD"       cRSD
//   3      stream    "RSDGeometry"      cRSDGeometry
//   4      pipeline  "PertRR"           cPertRRDX
//   5      stream    "RSDPertRRXBOX"    cRSDPertRRDX
//   6      stream    "RSDRigidXBOX"     cRSDRigidXBOX
//
// A class that joins the module adds its record's definition at its place
// in this list.
#include "render/pipeline_pertrr.h"
#include "render/render_pipeline.h"
#include "render/rsd.h"
#include "render/rsd_pertrr.h"
#include "render/rsd_rigid_xbox.h"

cRenderPipelineReplicator cRenderPipeline::m_Replicator(cRenderPipeline::GetClassNameA(),
                                                        cRenderPipeline::InstanceFunction,
                                                        cRenderPipeline::RegisterLuaInterface);
cRenderPipelineReplicator cRSD::m_Replicator(cRSD::GetClassNameA(), cRSD::InstanceFunction);
cRenderPipelineReplicator cRSDGeometry::m_Replicator("RSDGeometry", cRSDGeometry::InstanceFunction);
cRenderPipelineReplicator cPertRRDX::m_Replicator(cPertRRDX::GetClassNameA(), cPertRRDX::InstanceFunction,
                                                  cPertRRDX::RegisterLuaInterface);
cRenderPipelineReplicator cRSDPertRRDX::m_Replicator(cRSDPertRRDX::GetClassNameA(), cRSDPertRRDX::InstanceFunction);
cRenderPipelineReplicator cRSDRigidXBOX::m_Replicator("RSDRigidXBOX", cRSDRigidXBOX::InstanceFunction);

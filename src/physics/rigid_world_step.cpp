// The world step: every joint solved on its own, with only its own rows and
// its two bodies, in ten sub-steps of a tenth of the step.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "physics/rigid_body.h"
#include "physics/rigid_ldlt.h"
#include "physics/rigid_products.h"
#include "physics/rigid_stride.h"
#include "physics/rigid_world.h"
#include "physics/rigid_world_arrays.h"
#include "platform/crt.h"

namespace PHYSICS {

namespace {

// Advances the bodies by one time step. Update tests collisions, then FormGroupsFast copies the
// linked lists of bodies and joints into arrays for ProcessGroupFast. That one drops joints
// without rows and, in each sub-step, rebuilds the world inertia, hands each joint that has a
// moving body to InternalStep and then integrates the bodies. The joints share state through the
// bodies' force and torque: InternalStep adds its result there, so a later joint in the same
// sub-step already sees what earlier joints applied.
constexpr int kIterations = 10;
// The most rows one joint has; the per-joint solver works on fixed arrays of it.
constexpr int kStepMaxRows = 6;
// A and L are sized with this stride, so the stride of a joint with fewer rows must not exceed it.
constexpr int kMaxSkip = PadStride(kStepMaxRows);

} // namespace

void cPhysWorld::Update(float dt)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::Update");
    // The step's arithmetic is single precision; the scope puts the
    // caller's setting back also when an error leaves the step.
    cControlWordScope precision(_PC_24, _MCW_PC);
    if (firstBody)
    {
        // Runs before the joint list is read, so a joint added to the list during the test takes
        // part in this same step.
        TestCollisions();
        FormGroupsFast(dt);
    }
    GUARD_END;
}

void cPhysWorld::FormGroupsFast(float dt)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::FormGroupsFast");
    if (!firstBody)
        return;
    size_t nb = 0, nj = 0;
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
        nb++;
    for (cPhysJoint* joint = firstJoint; joint; joint = joint->GetNext())
        nj++;
    // One block holds both arrays. It has to be a different buffer from m_info and m_step, because
    // these pointers stay in use while ProcessGroupFast reserves those two.
    char* cursor = static_cast<char*>(m_lists.Reserve(Bytes<cPhysObject*>(nb) + Bytes<cPhysJoint*>(nj)));
    cPhysObject** bodies = Carve<cPhysObject*>(cursor, nb);
    cPhysJoint** joints = Carve<cPhysJoint*>(cursor, nj);
    size_t i = 0;
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
        bodies[i++] = body;
    i = 0;
    for (cPhysJoint* joint = firstJoint; joint; joint = joint->GetNext())
        joints[i++] = joint;
    ProcessGroupFast(bodies, static_cast<int>(nb), joints, static_cast<int>(nj), dt, kIterations);
    GUARD_END;
}

void cPhysWorld::ProcessGroupFast(cPhysObject** bodies, int nb, cPhysJoint** joints, int nj, float dt,
                                  int iterations)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::ProcessGroupFast");
    if (iterations < 1 || nb < 0 || nj < 0)
        return;
    // dt must not be zero, since both 1 / dt and 1 / h are formed. With dt 0.02 and 10 iterations,
    // h is 0.002.
    const float h = dt / static_cast<float>(iterations);

    // Row counts: joints without rows leave the array.
    char* cursor = static_cast<char*>(m_info.Reserve(Bytes<tPhysJointInfo>(nj) + Bytes<int>(nj) +
                                                     Bytes<tPhysJointInfoExt>(nj)));
    tPhysJointInfo* info = Carve<tPhysJointInfo>(cursor, nj);
    int* offsets = Carve<int>(cursor, nj);
    tPhysJointInfoExt* ext = Carve<tPhysJointInfoExt>(cursor, nj);
    int kept = 0, M = 0;
    for (int j = 0; j < nj; j++)
    {
        tPhysJointInfo ji = {0, 0};
        joints[j]->GetInfo(&ji);
        if (ji.m < 1)
        {
            joints[j]->tag = -1;
            continue;
        }
        if (ji.m > kStepMaxRows)
            ji.m = kStepMaxRows;
        // Compacting in place works because kept is never above j, so no joint is overwritten
        // before it is read. The list order, which is also the solving order, is kept.
        joints[kept] = joints[j];
        joints[kept]->tag = kept;
        info[kept] = ji;
        // The joint's first row in the shared row arrays: row counts 3, 0 and 6 give two kept
        // joints with offsets 0 and 3, and M ends at 9.
        offsets[kept] = M;
        M += ji.m;
        kept++;
    }
    nj = kept;

    // The step's arrays at their entry values.
    const size_t uM = static_cast<size_t>(M), unb = static_cast<size_t>(nb);
    cursor = static_cast<char*>(m_step.Reserve(tRowArrays::BytesFor(uM) + 2 * Bytes<float>(4 * unb) +
                                               2 * Bytes<float>(12 * unb)));
    tRowArrays rows;
    rows.CarveFrom(cursor, uM);
    float* savedForce = Carve<float>(cursor, 4 * unb);
    float* savedTorque = Carve<float>(cursor, 4 * unb);
    float* inertia = Carve<float>(cursor, 12 * unb);
    float* invInertia = Carve<float>(cursor, 12 * unb);
    rows.Reset(uM, cfm);
    // The joints are given the rate of the whole step, 1 / dt, while InternalStep works with 1 /
    // h: 50 against 500 for a step of 0.02.
    for (int j = 0; j < nj; j++)
        rows.Describe(ext[j], offsets[j], info[j].m, 1.0f / dt, erp);

    for (int i = 0; i < nb; i++)
    {
        cPhysObject* body = bodies[i];
        // The loads the caller put on the body are kept aside because the joints and the scaling
        // by h change force and torque in place, and each sub-step has to start from the original
        // values.
        memcpy(savedForce + 4 * i, body->force, 4 * sizeof(float));
        memcpy(savedTorque + 4 * i, body->torque, 4 * sizeof(float));
        // The tag is the index into bodies and the per-body arrays. It is not cleared after the
        // step, so a body that has left the list may carry an old index; that is why the joint
        // loop also compares bodies[tag] with the body.
        body->tag = i;
    }

    for (int it = 0; it < iterations; it++)
    {
        for (int i = 0; i < nb; i++)
        {
            cPhysObject* body = bodies[i];
            float* Iw = inertia + 12 * i;
            // Recomputed in each sub-step because MoveAndRotate has run on the body since the last
            // one.
            RotateTensor(body->R, body->mass.I, Iw);
            RotateTensor(body->R, body->invI, invInertia + 12 * i);
            BodyLoads(body, Iw, savedTorque + 4 * i, savedForce + 4 * i, gravity);
        }

        for (int j = 0; j < nj; j++)
        {
            cPhysJoint* joint = joints[j];
            cPhysObject* pair[2] = {joint->GetBody1(), joint->GetBody2()};
            float* Iw[2] = {nullptr, nullptr};
            float* IwInv[2] = {nullptr, nullptr};
            for (int b = 0; b < 2; b++)
            {
                cPhysObject* body = pair[b];
                // A disabled body, or one this step does not move (not in
                // the world's list), is the static world for the joint.
                if (body && (body->IsFlagSet(PHYS_BODY_DISABLED) || body->tag < 0 || body->tag >= nb ||
                             bodies[body->tag] != body))
                    body = nullptr;
                pair[b] = body;
                if (body)
                {
                    Iw[b] = inertia + 12 * body->tag;
                    IwInv[b] = invInertia + 12 * body->tag;
                }
            }
            // With neither end movable there is nothing to solve, and any feedback of the joint
            // keeps its former values.
            if (!pair[0] && !pair[1])
                continue;
            // Asked again in each sub-step, as the bodies have been moved in between. The row
            // arrays were reset only once, so a value the joint does not write carries over from
            // the previous sub-step.
            joint->GetExtInfo(&ext[j]);
            InternalStep(pair, Iw, IwInv, joint, info[j], ext[j], h);
        }

        for (int i = 0; i < nb; i++)
        {
            cPhysObject* body = bodies[i];
            for (int k = 0; k < 3; k++)
            {
                // Force times h is an impulse, so the velocities change by plain addition: force
                // 10, h 0.002 and invMass 0.5 add 0.01 to lvel. Velocity is updated before the
                // body moves, so the move uses the velocity the joints have corrected.
                body->force[k] *= h;
                body->torque[k] *= h;
            }
            float dw[3];
            MulMatVec(invInertia + 12 * i, body->torque, dw);
            for (int k = 0; k < 3; k++)
            {
                body->avel[k] += dw[k];
                body->lvel[k] += body->invMass * body->force[k];
            }
            body->MoveAndRotate(h);
        }
    }

    // The loads count for one step only; without this they would be applied again by the next
    // Update.
    for (int i = 0; i < nb; i++)
    {
        memset(bodies[i]->force, 0, sizeof(bodies[i]->force));
        memset(bodies[i]->torque, 0, sizeof(bodies[i]->torque));
    }
    GUARD_END;
}

// Solves A lambda = rhs for the joint's row forces within their limits, then adds Jt lambda to the
// bodies' force and torque. Velocities are only read here; the caller integrates afterwards. A
// null body adds nothing to any sum, which makes it behave as an immovable one.
void cPhysWorld::InternalStep(cPhysObject* const* bodies, float* const* /*worldInertia*/,
                              float* const* worldInvInertia, cPhysJoint* joint, tPhysJointInfo& info,
                              tPhysJointInfoExt& ext, float h)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::InternalStep");
    const int m = info.m < kStepMaxRows ? info.m : kStepMaxRows;
    if (m < 1)
        return;
    const float k = 1.0f / h;
    const float* Jb[2] = {ext.J1l, ext.J2l};   // 8-float rows: linear 0-2, angular 4-6

    // A = sum over the present bodies of J invM Jt, plus cfm / h on the diagonal.
    const int mskip = PadStride(m);
    float A[kStepMaxRows * kMaxSkip];
    memset(A, 0, sizeof(A));
    for (int b = 0; b < 2; b++)
    {
        const cPhysObject* body = bodies[b];
        if (!body)
            continue;
        const float* Jr = Jb[b];
        const float* Iinv = worldInvInertia[b];
        float JinvM[kStepMaxRows * 8];
        RowsTimesInvMass(Jr, m, body->invMass, Iinv, JinvM);
        // Both triangles of A are needed: the reduction further down reads entries with the row
        // index above as well as below the column index.
        MultiplyAdd2_sym_p8p(A, JinvM, Jr, m, mskip);
    }
    // A positive cfm also keeps the matrix positive definite when rows depend on each other, which
    // the factorisation needs.
    for (int i = 0; i < m; i++)
        A[i * mskip + i] += ext.cfm[i] * k;

    // rhs = c / h - J (invM force + velocity / h)
    float rhs[kStepMaxRows] = {};
    for (int b = 0; b < 2; b++)
    {
        const cPhysObject* body = bodies[b];
        if (!body)
            continue;
        float t[8], Iw_torque[3];
        MulMatVec(worldInvInertia[b], body->torque, Iw_torque);
        for (int q = 0; q < 3; q++)
        {
            t[q] = body->force[q] * body->invMass + body->lvel[q] * k;
            t[4 + q] = Iw_torque[q] + body->avel[q] * k;
        }
        // The padding slots are cleared so that a product over the 8-float rows picks up no stray
        // values.
        t[3] = t[7] = 0.0f;
        MultiplyAdd0_p81(rhs, Jb[b], t, m);
    }
    // Up to here rhs held the J term. For one row along x with invMass 1, lvel 1, c and cfm 0, no
    // force and h 0.002, rhs is -500 and A is 1; a force of -500 over h takes away exactly the
    // velocity of 1.
    for (int i = 0; i < m; i++)
        rhs[i] = ext.c[i] * k - rhs[i];

    float L[kStepMaxRows * kMaxSkip];
    float d[kStepMaxRows];
    // The factorisation works on a copy, since the reduction and LDLTRemove still need the
    // original A.
    memcpy(L, A, sizeof(L));
    FactorLDLT(L, d, m, mskip);

    // Clamp and reduce. Positions index rhs, d, L and lambda; rowAt and
    // posOf map them to the joint's rows. Clamped values stay at the
    // positions past the active block.
    int rowAt[kStepMaxRows], posOf[kStepMaxRows];
    float* Arows[kStepMaxRows];
    for (int i = 0; i < m; i++)
    {
        rowAt[i] = posOf[i] = i;
        Arows[i] = A + i * mskip;
    }
    float lambda[kStepMaxRows] = {};
    float scratch[3 * kStepMaxRows];
    int m2 = m;
    // Each pass solves the active rows, clamps them, moves the clamped forces to the right side
    // and drops those rows. A pass that goes on removes at least one row and leaves at least one,
    // so there are at most m passes. A clamped row is not freed again.
    for (;;)
    {
        memcpy(lambda, rhs, static_cast<size_t>(m2) * sizeof(float));
        SolveLDLT(L, d, lambda, m2, mskip);
        bool clamped[kStepMaxRows] = {};
        int numClamped = 0;
        for (int j = 0; j < m2; j++)
        {
            const int r = rowAt[j];
            const int f = ext.findex[r];
            float bound = 0.0f;
            // findex names another row of the same joint. In that case hi is a coefficient and lo
            // is not read: with hi 0.5 and the other row at 20 the bound is 10, so -14 becomes
            // -10.
            if (f >= 0 && f < m)
            {
                // Friction: the bound follows the normal force as it stands now.
                bound = std::fabs(lambda[posOf[f]] * ext.hi[r]);
                if (lambda[j] > bound)
                    lambda[j] = bound, clamped[j] = true;
                else if (lambda[j] < -bound)
                    lambda[j] = -bound, clamped[j] = true;
            }
            else if (lambda[j] > ext.hi[r])
                lambda[j] = ext.hi[r], clamped[j] = true;
            else if (lambda[j] < ext.lo[r])
                lambda[j] = ext.lo[r], clamped[j] = true;
            numClamped += clamped[j] ? 1 : 0;
        }
        // Either each active value is within its limits, or none is left free to answer for the
        // clamped ones.
        if (numClamped == 0 || numClamped == m2)
            break;
        // A clamped force is now known, so its effect moves to the right side: A entry 0.5 and
        // force 10 lower rhs by 5. This must come before the removal, which changes the positions
        // that clamped refers to.
        for (int u = 0; u < m2; u++)
        {
            if (clamped[u])
                continue;
            for (int cp = 0; cp < m2; cp++)
                if (clamped[cp])
                    rhs[u] -= A[rowAt[u] * mskip + rowAt[cp]] * lambda[cp];
        }
        // Goes from the top down because a removal shifts only the positions above p, which have
        // been dealt with; the flags below p stay valid.
        for (int p = m2 - 1; p >= 0; p--)
        {
            if (!clamped[p])
                continue;
            // Dropping the last active position needs no update, as the leading part of an LDLT
            // factor is already the factor of the smaller matrix.
            if (p < m2 - 1)
            {
                // Called before the shift below, while rowAt still describes the order in which L
                // was built.
                LDLTRemove(Arows, rowAt, L, d, m, m2, p, mskip, scratch);
                const float value = lambda[p];
                const int row = rowAt[p];
                for (int q = p; q < m2 - 1; q++)
                {
                    rhs[q] = rhs[q + 1];
                    lambda[q] = lambda[q + 1];
                    rowAt[q] = rowAt[q + 1];
                    posOf[rowAt[q]] = q;
                }
                // The removed row goes just past the active block: with m2 4 and p 1, rows 0 1 2 3
                // become 0 2 3 1. Its rhs is not moved along, since only active positions are read
                // from rhs.
                lambda[m2 - 1] = value;
                rowAt[m2 - 1] = row;
                posOf[row] = m2 - 1;
            }
            m2--;
        }
    }

    // Back to the joint's own row order, because the Jacobian rows were not permuted.
    float solution[kStepMaxRows];
    for (int r = 0; r < m; r++)
        solution[r] = lambda[posOf[r]];

    cPhysJointFeedback* feedback = joint->GetFeedback();
    for (int b = 0; b < 2; b++)
    {
        cPhysObject* body = bodies[b];
        if (!body)
            continue;
        float ft[8];
        Multiply1_8q1(ft, Jb[b], solution, m);
        // Overwritten in each sub-step, so after the step it holds the joint's force from the last
        // one solved, without the body's other loads.
        if (feedback)
        {
            float* f = b == 0 ? feedback->f1 : feedback->f2;
            float* t = b == 0 ? feedback->t1 : feedback->t2;
            memcpy(f, ft, 3 * sizeof(float));
            memcpy(t, ft + 4, 3 * sizeof(float));
        }
        for (int q = 0; q < 3; q++)
        {
            body->force[q] += ft[q];
            body->torque[q] += ft[4 + q];
        }
        body->force[3] = 0.0f;
        body->torque[3] = 0.0f;
    }
    GUARD_END;
}

} // namespace PHYSICS

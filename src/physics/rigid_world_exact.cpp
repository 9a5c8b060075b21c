// The exact step: bodies grouped by the joints between them, each group
// solved at once as one bounded LCP over all of its joints' rows.
#include <cstring>

#include "core/guard.h"
#include "physics/rigid_body.h"
#include "physics/rigid_products.h"
#include "physics/rigid_stride.h"
#include "physics/rigid_world.h"
#include "physics/rigid_world_arrays.h"

namespace PHYSICS {

namespace {

// Advances the world by solving all joints of a connected group together. FormGroups walks from
// body to body along the joints and hands each group to ProcessGroup, which turns the joints into
// constraint rows, builds the matrix A and the right side, has SolveLCP find the row forces, and
// moves the bodies with them. The tag fields of bodies and joints are shared state with two
// meanings: a visited mark in FormGroups and an index in ProcessGroup. The arrays live in the
// world's reusable blocks, so their contents last only until the next Reserve of the same block.
constexpr int kMaxRows = 6;

// The group index of body, or -1 when it is not one of the group's.
inline int GroupIndex(const cPhysObject* body, cPhysObject* const* bodies, int nb)
{
    // The tag alone proves nothing, as a body outside the group may carry a number in range. In a
    // group of 2, an outside body with tag 1 is turned down because bodies[1] is another body.
    if (!body || body->tag < 0 || body->tag >= nb || bodies[body->tag] != body)
        return -1;
    return body->tag;
}

} // namespace

// A depth-first walk with an explicit stack. For bodies A, B and C chained by two joints, starting
// at A pushes B, then B pushes C, giving one group of 3 bodies and 2 joints. A body without joints
// forms a group of its own.
void cPhysWorld::FormGroups(float dt)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::FormGroups");
    size_t nb = 0, nj = 0;
    for (cPhysObject* body = firstBody; body; body = body->GetNext())
    {
        // 0 means not yet visited, 1 means already in a group.
        body->tag = 0;
        nb++;
    }
    for (cPhysJoint* joint = firstJoint; joint; joint = joint->GetNext())
    {
        joint->tag = 0;
        nj++;
    }
    if (nb == 0)
        return;
    // Every body is pushed at most once, so the stack never outgrows the body count.
    char* cursor = static_cast<char*>(
        m_groups.Reserve(2 * Bytes<cPhysObject*>(nb) + Bytes<cPhysJoint*>(nj)));
    // These lists stay in use while ProcessGroup runs. They sit in m_groups because ProcessGroup
    // reserves m_info and m_step, which may replace those blocks.
    cPhysObject** stack = Carve<cPhysObject*>(cursor, nb);
    cPhysObject** groupBodies = Carve<cPhysObject*>(cursor, nb);
    cPhysJoint** groupJoints = Carve<cPhysJoint*>(cursor, nj);

    for (cPhysObject* start = firstBody; start; start = start->GetNext())
    {
        if (start->tag != 0 || start->IsFlagSet(PHYS_BODY_DISABLED))
            continue;
        size_t bcount = 0, jcount = 0, depth = 0;
        start->tag = 1;
        stack[depth++] = start;
        while (depth > 0)
        {
            cPhysObject* body = stack[--depth];
            groupBodies[bcount++] = body;
            for (cPhysJointNode* node = body->GetFirstJoint(); node; node = node->next)
            {
                cPhysJoint* joint = node->joint;
                // Only the world's own joints and bodies: others carry tags of their own.
                if (joint->tag != 0 || joint->parent != this || jcount >= nj)
                    continue;
                // A joint between two bodies is met from both of their lists; the mark keeps it
                // from being taken twice.
                joint->tag = 1;
                groupJoints[jcount++] = joint;
                cPhysObject* other = node->body;
                if (other && other->tag == 0 && other->parent == this && depth < nb)
                {
                    // Marked when pushed, not when popped, so a second joint leading to the same
                    // body cannot push it again.
                    other->tag = 1;
                    stack[depth++] = other;
                }
            }
        }
        ProcessGroup(groupBodies, static_cast<int>(bcount), groupJoints, static_cast<int>(jcount), dt);
        // ProcessGroup has overwritten the tags with indices, and index 0 would read as unvisited.
        // Setting them back to 1 keeps the outer loop and later walks from taking this group
        // again.
        for (size_t i = 0; i < bcount; i++)
        {
            groupBodies[i]->tag = 1;
            groupBodies[i]->RemoveFlag(PHYS_BODY_DISABLED);
        }
        for (size_t i = 0; i < jcount; i++)
            groupJoints[i]->tag = 1;
    }
    GUARD_END;
}

// Overwrites the tags: bodies get their index in the group, joints their place in row order or -1
// when they have no rows. A caller that uses tags for itself must restore them.
void cPhysWorld::ProcessGroup(cPhysObject* const* bodies, int nb, cPhysJoint* const* joints, int nj, float dt)
{
    GUARD_BEGIN("PHYSICS::cPhysWorld::ProcessGroup");
    // Written as a negated comparison so that a NaN dt is turned away too.
    if (!(dt >= 0.0001f) || nb <= 0 || nj < 0)
        return;
    const float h = dt;
    const float k = 1.0f / dt;
    const size_t unb = static_cast<size_t>(nb), unj = static_cast<size_t>(nj);

    // Joint bookkeeping: row counts, the joints in row order and their offsets.
    char* cursor = static_cast<char*>(m_info.Reserve(Bytes<tPhysJointInfo>(unj) + Bytes<cPhysJoint*>(unj) +
                                                     Bytes<int>(unj) + Bytes<tPhysJointInfoExt>(unj) +
                                                     2 * Bytes<int>(unj)));
    tPhysJointInfo* info = Carve<tPhysJointInfo>(cursor, unj);
    cPhysJoint** order = Carve<cPhysJoint*>(cursor, unj);
    int* offsets = Carve<int>(cursor, unj);
    tPhysJointInfoExt* ext = Carve<tPhysJointInfoExt>(cursor, unj);
    int* side1 = Carve<int>(cursor, unj);   // group indices of each joint's bodies (-1 none)
    int* side2 = Carve<int>(cursor, unj);

    for (int i = 0; i < nb; i++)
        bodies[i]->tag = i;
    // Row counts first: the inertia below is the bodies' present one.
    tPhysJointInfo* raw = info;   // by the caller's joint index until sorted
    for (int j = 0; j < nj; j++)
    {
        // m is clamped before nub, so that nub ends up between 0 and the final row count.
        tPhysJointInfo ji = {0, 0};
        joints[j]->GetInfo(&ji);
        if (ji.m > kMaxRows)
            ji.m = kMaxRows;
        if (ji.nub > ji.m)
            ji.nub = ji.m;
        if (ji.nub < 0)
            ji.nub = 0;
        raw[j] = ji;
    }
    // Unbounded joints first, then partly bounded, then bounded; the first
    // class's rows are the LCP's unbounded block.
    int count = 0, M = 0, nub = 0;
    // Sorting needs a second array because raw and info are the same memory. This one borrows
    // m_step, which is reserved again below, so it must be copied back into info before that.
    cursor = static_cast<char*>(m_step.Reserve(Bytes<tPhysJointInfo>(unj)));
    tPhysJointInfo* sortedInfo = Carve<tPhysJointInfo>(cursor, unj);
    // For joints with (m, nub) of (3, 0), (5, 3) and (6, 6), the third gets offset 0, the second 6
    // and the first 11, so M is 14. nub is 6: the 3 unbounded rows of the mixed joint are not
    // counted, only those of fully unbounded joints.
    for (int pass = 0; pass < 3; pass++)
    {
        for (int j = 0; j < nj; j++)
        {
            const tPhysJointInfo& ji = raw[j];
            if (ji.m < 1)
                continue;
            const int cls = ji.nub == ji.m ? 0 : ji.nub > 0 ? 1 : 2;
            if (cls != pass)
                continue;
            order[count] = joints[j];
            sortedInfo[count] = ji;
            offsets[count] = M;
            M += ji.m;
            if (pass == 0)
                nub += ji.m;
            count++;
        }
    }
    // Joints without rows keep -1, by which the matrix assembly skips them.
    for (int j = 0; j < nj; j++)
        joints[j]->tag = -1;
    for (int j = 0; j < count; j++)
    {
        info[j] = sortedInfo[j];
        order[j]->tag = j;
        side1[j] = GroupIndex(order[j]->GetBody1(), bodies, nb);
        side2[j] = GroupIndex(order[j]->GetBody2(), bodies, nb);
    }
    nj = count;

    const size_t uM = static_cast<size_t>(M);
    const int mskip = PadStride(M);
    // This sum must match the Carve calls below, array for array; a new array needs its bytes
    // added here.
    const size_t bytes = Bytes<float>(12 * unb) * 2 + Bytes<float>(8 * unb) * 2 + tRowArrays::BytesFor(uM) +
                         Bytes<float>(16 * uM) + Bytes<float>(uM * mskip) + 3 * Bytes<float>(uM);
    cursor = static_cast<char*>(m_step.Reserve(bytes));
    float* inertia = Carve<float>(cursor, 12 * unb);
    float* invInertia = Carve<float>(cursor, 12 * unb);
    // Eight floats per body, laid out like a Jacobian row: linear part, padding, angular part,
    // padding.
    float* bodyVec = Carve<float>(cursor, 8 * unb);
    float* cforce = Carve<float>(cursor, 8 * unb);
    tRowArrays rows;
    rows.CarveFrom(cursor, uM);
    float* const J = rows.J;
    float* const cfmRows = rows.cfm;
    float* JinvM = Carve<float>(cursor, 16 * uM);
    float* A = Carve<float>(cursor, uM * mskip);
    float* rhs = Carve<float>(cursor, uM);
    float* lambda = Carve<float>(cursor, uM);
    float* residual = Carve<float>(cursor, uM);

    // 1. World inertia, gyroscopic torque and gravity.
    for (int i = 0; i < nb; i++)
    {
        cPhysObject* body = bodies[i];
        float* Iw = inertia + 12 * i;
        RotateTensor(body->R, body->mass.I, Iw);
        RotateTensor(body->R, body->invI, invInertia + 12 * i);
        // The accumulators are rewritten in place and from here on hold the full loads, weight
        // included. Steps 6 and 9 both rely on that, and a second call would add gravity twice.
        BodyLoads(body, Iw, body->torque, body->force, gravity);
    }

    // Cleared even when there are no rows, since step 9 reads it for every body.
    memset(cforce, 0, 8 * unb * sizeof(float));
    if (M > 0)
    {
        // 3. The rows.
        rows.Reset(uM, cfm);
        for (int j = 0; j < nj; j++)
        {
            const int o = offsets[j];
            tPhysJointInfoExt& e = ext[j];
            // With o = 6 and m = 3, body 1's rows start at float 96, body 2's at 120 and the next
            // joint's block at 144.
            rows.Describe(e, o, info[j].m, k, erp);
            order[j]->GetExtInfo(&e);
            for (int r = 0; r < info[j].m; r++)
            {
                // Joints count rows from their own first one. With o = 6 and m = 3, a 0 becomes 6,
                // while a 3 is out of range and becomes -1.
                int32_t& f = e.findex[r];
                // A friction row names a row of its own joint.
                f = f >= 0 && f < info[j].m ? f + o : -1;
            }
        }

        // 4. J M^-1 per joint and side.
        for (int j = 0; j < nj; j++)
        {
            const int m = info[j].m;
            const int sides[2] = {side1[j], side2[j]};
            for (int sd = 0; sd < 2; sd++)
            {
                const float* Jr = J + 16 * offsets[j] + 8 * m * sd;
                float* out = JinvM + 16 * offsets[j] + 8 * m * sd;
                const int b = sides[sd];
                if (b < 0)
                {
                    memset(out, 0, 8 * static_cast<size_t>(m) * sizeof(float));
                    continue;
                }
                RowsTimesInvMass(Jr, m, bodies[b]->invMass, invInertia + 12 * b, out);
            }
        }

        // 5. A = J M^-1 Jt: the blocks between joints sharing a body, then
        // each joint's own block, then the mixing on the diagonal.
        memset(A, 0, uM * mskip * sizeof(float));
        for (int i = 0; i < nb; i++)
        {
            cPhysObject* body = bodies[i];
            for (cPhysJointNode* n1 = body->GetFirstJoint(); n1; n1 = n1->next)
            {
                const int j1 = n1->joint->tag;
                if (j1 < 0 || j1 >= nj || order[j1] != n1->joint)
                    continue;
                // Starting after n1 visits each pair of list nodes once per body.
                for (cPhysJointNode* n2 = n1->next; n2; n2 = n2->next)
                {
                    const int j2 = n2->joint->tag;
                    if (j2 < 0 || j2 >= nj || order[j2] != n2->joint || j2 == j1)
                        continue;
                    // Only the lower triangle is filled, so the joint with the larger offset
                    // supplies the rows. With 3 rows at offset 6 and 6 rows at offset 0, the block
                    // covers rows 6 to 8 and columns 0 to 5.
                    const int hiJ = offsets[j1] > offsets[j2] ? j1 : j2;
                    const int loJ = hiJ == j1 ? j2 : j1;
                    const int sHi = side1[hiJ] == i ? 0 : 1;
                    const int sLo = side1[loJ] == i ? 0 : 1;
                    const float* left = JinvM + 16 * offsets[hiJ] + 8 * info[hiJ].m * sHi;
                    const float* right = J + 16 * offsets[loJ] + 8 * info[loJ].m * sLo;
                    // The product is added, not stored, because two joints may share both bodies
                    // and then contribute once for each.
                    MultiplyAdd2_p8r(A + static_cast<size_t>(offsets[hiJ]) * mskip + offsets[loJ], left, right,
                                     info[hiJ].m, info[loJ].m, mskip);
                }
            }
        }
        for (int j = 0; j < nj; j++)
        {
            const int m = info[j].m, o = offsets[j];
            float* block = A + static_cast<size_t>(o) * mskip + o;
            const float* J1 = J + 16 * o;
            const float* M1 = JinvM + 16 * o;
            if (side1[j] >= 0)
                MultiplyAdd2_p8r(block, M1, J1, m, m, mskip);
            if (side2[j] >= 0)
                MultiplyAdd2_p8r(block, M1 + 8 * m, J1 + 8 * m, m, m, mskip);
        }
        // With CFM 0.001 and dt 0.03 this adds about 0.033. A positive value keeps A solvable when
        // rows repeat each other.
        for (int r = 0; r < M; r++)
            A[static_cast<size_t>(r) * mskip + r] += cfmRows[r] * k;

        // 6. rhs = c / h - J (v / h + M^-1 F).
        for (int i = 0; i < nb; i++)
        {
            const cPhysObject* body = bodies[i];
            float* v = bodyVec + 8 * i;
            float t[3];
            MulMatVec(invInertia + 12 * i, body->torque, t);
            for (int q = 0; q < 3; q++)
            {
                v[q] = body->lvel[q] * k + body->invMass * body->force[q];
                v[4 + q] = t[q] + body->avel[q] * k;
            }
            v[3] = v[7] = 0.0f;
        }
        memset(rhs, 0, uM * sizeof(float));
        for (int j = 0; j < nj; j++)
        {
            const int m = info[j].m, o = offsets[j];
            if (side1[j] >= 0)
                MultiplyAdd0_p81(rhs + o, J + 16 * o, bodyVec + 8 * side1[j], m);
            if (side2[j] >= 0)
                MultiplyAdd0_p81(rhs + o, J + 16 * o + 8 * m, bodyVec + 8 * side2[j], m);
        }
        // Take a body of mass 2 at rest, held by one row with J = 1 on y, c = 0 and no mixing.
        // Gravity makes the product -9.81, so rhs is 9.81; A is 0.5, and the force comes out as
        // 19.62, the body's weight.
        for (int r = 0; r < M; r++)
            rhs[r] = rows.c[r] * k - rhs[r];

        // 7. The forces.
        SolveLCP(M, A, lambda, rhs, residual, nub, rows.lo, rows.hi, rows.findex);

        // 8. Jt lambda per body, and the feedback records.
        for (int j = 0; j < nj; j++)
        {
            const int m = info[j].m, o = offsets[j];
            cPhysJointFeedback* feedback = order[j]->GetFeedback();
            const int sides[2] = {side1[j], side2[j]};
            for (int sd = 0; sd < 2; sd++)
            {
                if (sides[sd] < 0)
                    continue;
                const float* Jr = J + 16 * o + 8 * m * sd;
                float* acc = cforce + 8 * sides[sd];
                // Without a feedback record the forces go straight into the body's sum. With one,
                // this joint's share is computed apart first, as the sum also holds the other
                // joints.
                if (!feedback)
                {
                    MultiplyAdd1_8q1(acc, Jr, lambda + o, m);
                    continue;
                }
                float part[8];
                Multiply1_8q1(part, Jr, lambda + o, m);
                float* f = sd == 0 ? feedback->f1 : feedback->f2;
                float* t = sd == 0 ? feedback->t1 : feedback->t2;
                for (int q = 0; q < 3; q++)
                {
                    f[q] = part[q];
                    t[q] = part[4 + q];
                    acc[q] += part[q];
                    acc[4 + q] += part[4 + q];
                }
            }
        }
    }

    // 9. Velocities, then positions.
    for (int i = 0; i < nb; i++)
    {
        cPhysObject* body = bodies[i];
        const float* cf = cforce + 8 * i;
        float lin[3], ang[3], dw[3];
        for (int q = 0; q < 3; q++)
        {
            lin[q] = (cf[q] + body->force[q]) * h;
            ang[q] = (cf[4 + q] + body->torque[q]) * h;
        }
        // Uses the inverse inertia of the orientation at the start of the step, the same one A was
        // built with.
        MulMatVec(invInertia + 12 * i, ang, dw);
        for (int q = 0; q < 3; q++)
        {
            body->lvel[q] += body->invMass * lin[q];
            body->avel[q] += dw[q];
        }
    }
    // Runs once all velocities are final, because the solve constrains the velocities at the end
    // of the step, not those at its start.
    for (int i = 0; i < nb; i++)
        bodies[i]->MoveAndRotate(h);
    for (int i = 0; i < nb; i++)
    {
        // The loads, gravity among them, have been used up; left in place they would act again in
        // the next step.
        memset(bodies[i]->force, 0, sizeof(bodies[i]->force));
        memset(bodies[i]->torque, 0, sizeof(bodies[i]->torque));
    }
    GUARD_END;
}

} // namespace PHYSICS

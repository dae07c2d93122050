// Opcode tables of the SPIR-V module model.
#include "ro64/shaders/spirv/spirv_instruction.h"

#include <array>

namespace RO64 {

namespace {

using spv::Op;

// Largest opcode that either table mentions (OpCopyLogical).
constexpr uint32_t TableSize = 401;

// Answers two questions about an opcode by table lookup: whether the model handles it, and which
// of its words are ids. The constructor fills both tables on first use and they are only read
// afterwards. The tables are independent, so an opcode can be supported and have no layout, which
// means that it has no id operands to visit. The lookup functions check the opcode against the
// table size, while the filling helpers do not, so a larger opcode needs a larger TableSize first.
struct OpcodeTables {
    std::array<bool, TableSize> supported = {};
    std::array<SpirvOperandLayout, TableSize> layouts = {};

    // Both ends are included, and so is each number between them: OpTypeVoid to OpTypeStruct marks
    // 19 to 30.
    void support(Op first, Op last) {
        for (uint32_t op = uint32_t(first); op <= uint32_t(last); op++) {
            supported[op] = true;
        }
    }
    void support(std::initializer_list<Op> ops) {
        for (Op op : ops) {
            supported[uint32_t(op)] = true;
        }
    }
    void layout(std::initializer_list<Op> ops, SpirvOperandLayout value) {
        for (Op op : ops) {
            layouts[uint32_t(op)] = value;
        }
    }
    void layout(Op first, Op last, SpirvOperandLayout value) {
        for (uint32_t op = uint32_t(first); op <= uint32_t(last); op++) {
            layouts[op] = value;
        }
    }

    OpcodeTables() {
        support({Op::OpUndef, Op::OpSource, Op::OpName, Op::OpMemberName, Op::OpExtension, Op::OpExtInstImport,
                 Op::OpExtInst, Op::OpMemoryModel, Op::OpEntryPoint, Op::OpExecutionMode, Op::OpCapability});
        support(Op::OpTypeVoid, Op::OpTypeStruct);
        support({Op::OpTypePointer, Op::OpTypeFunction, Op::OpConstantTrue, Op::OpConstantFalse, Op::OpConstant,
                 Op::OpConstantComposite, Op::OpConstantNull, Op::OpSpecConstant, Op::OpFunction,
                 Op::OpFunctionParameter, Op::OpFunctionEnd, Op::OpFunctionCall, Op::OpVariable, Op::OpLoad,
                 Op::OpStore, Op::OpAccessChain, Op::OpDecorate, Op::OpMemberDecorate});
        support(Op::OpVectorShuffle, Op::OpTranspose);
        support(Op::OpSampledImage, Op::OpImage);
        support({Op::OpImageQuerySizeLod, Op::OpImageQueryLevels});
        support(Op::OpConvertFToU, Op::OpConvertUToF);
        support({Op::OpBitcast});
        support(Op::OpSNegate, Op::OpSMulExtended);
        support({Op::OpAny, Op::OpAll});
        support(Op::OpLogicalEqual, Op::OpFUnordGreaterThanEqual);
        support(Op::OpShiftRightLogical, Op::OpBitCount);
        support({Op::OpDPdx, Op::OpDPdy, Op::OpFwidth});
        // By number this range also takes in the merge instructions, labels, branches, switch,
        // kill and returns.
        support(Op::OpPhi, Op::OpUnreachable);
        support({Op::OpCopyLogical});

        // The names give the operand count and the first id word. An instruction with a result
        // type keeps it in word 1 and its result in word 2, so operands start at word 3.
        const SpirvOperandLayout one1 = {1, 1, 1, -1, false};
        const SpirvOperandLayout one2 = {2, 1, 1, -1, false};
        const SpirvOperandLayout one3 = {3, 1, 1, -1, false};
        const SpirvOperandLayout two3 = {3, 2, 1, -1, false};
        const SpirvOperandLayout all2 = {2, -1, 1, -1, false};
        const SpirvOperandLayout all3 = {3, -1, 1, -1, false};
        // Word 3 is the instruction set's id; position 1, word 4, is a literal instruction number
        // and is passed over.
        layout({Op::OpExtInst}, {3, -1, 1, 1, false});
        // The entry function's id comes first, then the name string to skip, then the interface
        // ids.
        layout({Op::OpEntryPoint}, {2, -1, 1, 1, true});
        // For branches and switches only the condition or selector is listed; buildGraph links
        // their labels itself.
        layout({Op::OpExecutionMode, Op::OpDecorate, Op::OpMemberDecorate, Op::OpBranchConditional, Op::OpSwitch,
                Op::OpReturnValue},
               one1);
        layout({Op::OpTypeVector, Op::OpTypeImage, Op::OpTypeSampledImage, Op::OpTypeRuntimeArray}, one2);
        layout({Op::OpTypeArray}, {2, 2, 1, -1, false});
        layout({Op::OpTypeStruct, Op::OpTypeFunction}, all2);
        layout({Op::OpTypePointer, Op::OpLoad, Op::OpCompositeExtract, Op::OpCopyObject, Op::OpTranspose, Op::OpImage,
                Op::OpImageQueryLevels, Op::OpConvertFToU, Op::OpConvertFToS, Op::OpConvertSToF, Op::OpConvertUToF,
                Op::OpBitcast, Op::OpSNegate, Op::OpFNegate, Op::OpAny, Op::OpAll, Op::OpLogicalNot, Op::OpNot,
                Op::OpBitReverse, Op::OpBitCount, Op::OpDPdx, Op::OpDPdy, Op::OpFwidth, Op::OpCopyLogical},
               one3);
        layout({Op::OpConstantComposite, Op::OpFunctionCall, Op::OpAccessChain, Op::OpCompositeConstruct}, all3);
        // A variable's initializer is optional: with four words, word 4 lies past the end and
        // nothing is visited.
        layout({Op::OpFunction, Op::OpVariable}, {4, 1, 1, -1, false});
        layout({Op::OpStore}, {1, 2, 1, -1, false});
        layout({Op::OpVectorShuffle, Op::OpCompositeInsert, Op::OpSampledImage, Op::OpImageQuerySizeLod}, two3);
        layout(Op::OpIAdd, Op::OpSMulExtended, two3);
        // The ranges stop at OpLogicalAnd because the next two opcodes, OpLogicalNot and OpSelect,
        // take one and three operands.
        layout(Op::OpLogicalEqual, Op::OpLogicalAnd, two3);
        layout(Op::OpIEqual, Op::OpFUnordGreaterThanEqual, two3);
        layout(Op::OpShiftRightLogical, Op::OpBitwiseAnd, two3);
        // Position 2, word 5, is the image operands mask, a literal. The next group has one more
        // id before the mask, hence position 3.
        layout({Op::OpImageSampleImplicitLod, Op::OpImageSampleExplicitLod, Op::OpImageSampleProjImplicitLod,
                Op::OpImageSampleProjExplicitLod, Op::OpImageFetch, Op::OpImageRead},
               {3, -1, 1, 2, false});
        layout({Op::OpImageSampleDrefImplicitLod, Op::OpImageSampleDrefExplicitLod,
                Op::OpImageSampleProjDrefImplicitLod, Op::OpImageSampleProjDrefExplicitLod, Op::OpImageGather,
                Op::OpImageDrefGather},
               {3, -1, 1, 3, false});
        layout({Op::OpImageWrite}, {1, -1, 1, 3, false});
        layout({Op::OpSelect, Op::OpBitFieldSExtract, Op::OpBitFieldUExtract}, {3, 3, 1, -1, false});
        layout({Op::OpBitFieldInsert}, {3, 4, 1, -1, false});
        // Step 2 visits the values in words 3, 5 and so on, leaving out the parent labels between
        // them.
        layout({Op::OpPhi}, {3, -1, 2, -1, false});
    }
};

const OpcodeTables& tables() {
    static const OpcodeTables instance;
    return instance;
}

} // namespace

bool spirvOpcodeSupported(uint32_t opcode) {
    return opcode < TableSize && tables().supported[opcode];
}

// Merge instructions are not terminators: they stand just before the branch that ends the block.
bool spirvIsTerminator(uint32_t opcode) {
    switch (Op(opcode)) {
    case Op::OpBranch:
    case Op::OpBranchConditional:
    case Op::OpSwitch:
    case Op::OpKill:
    case Op::OpReturn:
    case Op::OpReturnValue:
    case Op::OpUnreachable:
        return true;
    default:
        return false;
    }
}

// An opcode beyond the table gets a static empty layout, so the returned reference stays valid and
// the operand walk visits nothing.
const SpirvOperandLayout& spirvOperandLayout(uint32_t opcode) {
    static const SpirvOperandLayout none;
    return opcode < TableSize ? tables().layouts[opcode] : none;
}

} // namespace RO64
